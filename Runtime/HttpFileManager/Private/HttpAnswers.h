#pragma once

#include "Runtime/HttpFileManager/Private/HttpClient.h"

// How the HTTP file manager takes the server's answers: what counts as the file, and the one log line
// every other answer gets (on LogHttp, naming the method, the URL and the status).

// A GET of the bytes [First, First + Count), taking at most Count body bytes.
FHttpRequest RangeRequest(std::string Url, int64 First, int64 Count);

// Checks that the answer to a RangeRequest holds exactly the part of the range that the file has (a 206
// naming it; a 200, the whole file, when asked from byte 0; a 416 when the file ends before First) and
// finds the file's size. Any other answer is logged and refused.
bool TakeRangeAnswer(const FHttpRequest& Request, const FHttpResponse& Response, int64& CompleteLength);

// Sends a RangeRequest and takes its answer as TakeRangeAnswer does.
bool FetchRange(const FHttpTransferSettings& Transfer, const FHttpRequest& Request, FHttpResponse& Response,
                int64& CompleteLength);

// Reads the bytes [First, First + Count) of the file at Url into Bytes; answers false, logged, when the
// server does not give exactly them. CompleteLength is the file's length as the answer gave it (-1 when
// it gave none): less than First + Count when the file is shorter now than the caller took it to be.
bool FetchBytes(const FHttpTransferSettings& Transfer, const std::string& Url, int64 First, int64 Count,
                std::string& Bytes, int64& CompleteLength);

// Logs an answer that did not bring the file: only verbosely when it says the file is missing (404, 410,
// or a redirect of a folder's path to the path with "/"), as a missing local file is an ordinary answer.
void LogFailure(const FHttpRequest& Request, const FHttpResponse& Response);

// Logs an answer that came but is wrong for the request, saying what is wrong with it.
void LogBadAnswer(const FHttpRequest& Request, const FHttpResponse& Response, const std::string& Problem);
