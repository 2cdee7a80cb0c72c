#pragma once

#include <string>
#include <string_view>

// The user name and password of a URL, "http://user:secret@host/...", percent-decoded as they are sent.
struct FHttpCredentials
{
    std::string UserName;
    std::string Password;
};

// Finds the user information before the host of an http:// or https:// URL; false when it has none.
bool FindUrlCredentials(std::string_view Url, FHttpCredentials& Credentials);
