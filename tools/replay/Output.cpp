#include "tools/replay/Output.h"

#include "Runtime/HttpFileManager/Public/FileManagerHttp.h"
#include "Runtime/Json/Public/Serialization/JsonWriter.h"
#include "host/Core/DateTime.h"
#include "host/Core/FileManager.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ReplayTool
{

namespace
{
struct FOutputMode
{
    bool bJson = false;
    bool bQuiet = false;
    bool bJsonDocumentPrinted = false;
    // Where reports and JSON documents go: standard error once standard output carries data.
    FILE* Reports = stdout;
    // The system's reason for the first write to standard output that failed; 0 while none did.
    int StandardOutputErrno = 0;
};

FOutputMode& GetOutputMode()
{
    static FOutputMode Mode;
    return Mode;
}

void RecordStandardOutputFailure(FILE* Stream)
{
    if (Stream == stdout && GetOutputMode().StandardOutputErrno == 0)
    {
        GetOutputMode().StandardOutputErrno = errno != 0 ? errno : EIO;
    }
}

// Leaves errno as it was, so that a caller can still name the reason of its own failure after a report.
void WriteTo(FILE* Stream, const std::string& Text)
{
    const int CallerErrno = errno;
    errno = 0;
    if (std::fwrite(Text.data(), 1, Text.size(), Stream) != Text.size() || std::fflush(Stream) != 0)
    {
        RecordStandardOutputFailure(Stream);
    }
    errno = CallerErrno;
}
} // namespace

void SetOutputMode(bool bJson, bool bQuiet)
{
    GetOutputMode().bJson = bJson;
    GetOutputMode().bQuiet = bQuiet;
}

void SendReportsToStandardError()
{
    GetOutputMode().Reports = stderr;
}

void PrintOut(const std::string& Text)
{
    WriteTo(stdout, Text);
}

void PrintReport(const std::string& Text)
{
    if (!GetOutputMode().bQuiet)
    {
        WriteTo(GetOutputMode().Reports, Text);
    }
}

void PrintJsonDocument(const std::string& Text)
{
    GetOutputMode().bJsonDocumentPrinted = true;
    WriteTo(GetOutputMode().Reports, Text);
}

void PrintError(const std::string& Command, const std::string& Message, int ExitCode)
{
    const std::string Line = (Command.empty() ? "replay: " : "replay " + Command + ": ") + Message + "\n";
    WriteTo(stderr, Line);
    if (GetOutputMode().bJson && !GetOutputMode().bJsonDocumentPrinted)
    {
        FJsonOutput Json;
        Json.BeginObject();
        Json.Field("error", Line.substr(0, Line.size() - 1));
        Json.Field("code", static_cast<int64>(ExitCode));
        Json.EndObject();
        Json.Print();
    }
}

void PrintWarning(const std::string& Command, const std::string& Warning)
{
    WriteTo(stderr, "replay " + Command + ": " + Warning + "\n");
}

bool FinishStandardOutput(const std::string& Command)
{
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
    {
        RecordStandardOutputFailure(stdout);
    }
    const int Failure = GetOutputMode().StandardOutputErrno;
    if (Failure == 0)
    {
        return true;
    }
    // Straight to standard error: under --json the error object could not reach standard output either.
    WriteTo(stderr, (Command.empty() ? "replay: " : "replay " + Command + ": ") +
                        "cannot write to standard output: " + std::strerror(Failure) + "\n");
    return false;
}

bool IsStandardErrorTerminal()
{
    return isatty(STDERR_FILENO) == 1;
}

void FTextTable::AddColumn(const std::string& Title, EAlign Align)
{
    Columns.push_back({Title, Align});
}

void FTextTable::AddRow(std::vector<std::string> Cells)
{
    Cells.resize(Columns.size());
    for (std::string& Cell : Cells)
    {
        Cell = EscapeForTerminal(Cell);
    }
    Rows.push_back(std::move(Cells));
}

// Width in terminal columns: UTF-8 continuation bytes take no column of their own.
static size_t DisplayWidth(const std::string& Text)
{
    return static_cast<size_t>(std::count_if(Text.begin(), Text.end(),
                                             [](char Byte)
                                             { return (static_cast<unsigned char>(Byte) & 0xC0) != 0x80; }));
}

std::string FTextTable::Render() const
{
    std::vector<size_t> Widths;
    for (const FColumn& Column : Columns)
    {
        Widths.push_back(DisplayWidth(Column.Title));
    }
    for (const std::vector<std::string>& Row : Rows)
    {
        for (size_t Index = 0; Index < Columns.size(); ++Index)
        {
            Widths[Index] = std::max(Widths[Index], DisplayWidth(Row[Index]));
        }
    }

    std::string Text;
    const auto AppendLine = [&](const std::vector<std::string>& Cells)
    {
        std::string Line;
        for (size_t Index = 0; Index < Columns.size(); ++Index)
        {
            const std::string Padding(Widths[Index] - DisplayWidth(Cells[Index]), ' ');
            Line += Index == 0 ? "" : "  ";
            Line += Columns[Index].Align == EAlign::Right ? Padding + Cells[Index] : Cells[Index] + Padding;
        }
        Line.erase(Line.find_last_not_of(' ') + 1);
        Text += Line + "\n";
    };

    std::vector<std::string> Titles;
    for (const FColumn& Column : Columns)
    {
        Titles.push_back(Column.Title);
    }
    AppendLine(Titles);
    for (const std::vector<std::string>& Row : Rows)
    {
        AppendLine(Row);
    }
    return Text;
}

std::string Plural(int64 Count, const std::string& Noun)
{
    return std::to_string(Count) + " " + Noun + (Count == 1 ? "" : "s");
}

std::string FormatBytes(int64 Bytes)
{
    if (Bytes < 0)
    {
        return "-";
    }
    if (Bytes < 1024)
    {
        return std::to_string(Bytes) + " B";
    }
    const char* const Units[] = {"KiB", "MiB", "GiB", "TiB"};
    double Value = static_cast<double>(Bytes) / 1024.0;
    size_t Unit = 0;
    while (Value >= 1024.0 && Unit + 1 < std::size(Units))
    {
        Value /= 1024.0;
        ++Unit;
    }
    char Text[32];
    std::snprintf(Text, sizeof(Text), "%.1f %s", Value, Units[Unit]);
    return Text;
}

std::string FormatDuration(int64 Milliseconds)
{
    const bool bNegative = Milliseconds < 0;
    const int64 Magnitude = bNegative ? -Milliseconds : Milliseconds;
    char Text[48];
    std::snprintf(Text, sizeof(Text), "%s%lld:%02lld.%03lld", bNegative ? "-" : "",
                  static_cast<long long>(Magnitude / 60000), static_cast<long long>(Magnitude / 1000 % 60),
                  static_cast<long long>(Magnitude % 1000));
    return Text;
}

using FPrettyWriter = TJsonWriter<TCHAR, TPrettyJsonPrintPolicy<TCHAR>>;

struct FJsonOutput::FState
{
    // The writer fills Text on Close; Text must outlive it, so it is declared first.
    FString Text;
    TSharedRef<FPrettyWriter> Writer =
        TJsonWriterFactory<TCHAR, TPrettyJsonPrintPolicy<TCHAR>>::Create(&Text);
};

FJsonOutput::FJsonOutput() : State(std::make_unique<FState>()) {}

FJsonOutput::~FJsonOutput() = default;

void FJsonOutput::BeginObject()
{
    State->Writer->BeginObject();
}

void FJsonOutput::BeginObject(const std::string& Name)
{
    State->Writer->BeginObject(ToHostString(Name));
}

void FJsonOutput::EndObject()
{
    State->Writer->EndObject();
}

void FJsonOutput::BeginArray()
{
    State->Writer->BeginArray();
}

void FJsonOutput::BeginArray(const std::string& Name)
{
    State->Writer->BeginArray(ToHostString(Name));
}

void FJsonOutput::EndArray()
{
    State->Writer->EndArray();
}

void FJsonOutput::Field(const std::string& Name, int64 Value)
{
    State->Writer->WriteField(ToHostString(Name), Value);
}

void FJsonOutput::Field(const std::string& Name, double Value)
{
    State->Writer->WriteField(ToHostString(Name), Value);
}

void FJsonOutput::Field(const std::string& Name, bool Value)
{
    State->Writer->WriteField(ToHostString(Name), Value);
}

void FJsonOutput::Field(const std::string& Name, const std::string& Value)
{
    State->Writer->WriteField(ToHostString(Name), ToHostString(Value));
}

void FJsonOutput::Element(const std::string& Value)
{
    State->Writer->WriteElement(ToHostString(Value));
}

void FJsonOutput::Print()
{
    State->Writer->Close();
    PrintJsonDocument(State->Text.ToUtf8() + "\n");
}

FModuleMessageCapture::FModuleMessageCapture()
    : Category(FLogCategoryRegistry::Find(FString(TEXT("LogNullReplay"))))
{
    if (Category)
    {
        PreviousVerbosity = Category->GetVerbosity();
        if (PreviousVerbosity < ELogVerbosity::Log)
        {
            FLogSinks::SetStandardErrorEnabled(false);
            bMutedStandardError = true;
            Category->SetVerbosity(ELogVerbosity::Log);
        }
    }
    FLogSinks::Add(this);
}

FModuleMessageCapture::~FModuleMessageCapture()
{
    FLogSinks::Remove(this);
    if (bMutedStandardError)
    {
        Category->SetVerbosity(PreviousVerbosity);
        FLogSinks::SetStandardErrorEnabled(true);
    }
}

void FModuleMessageCapture::Write(const FLogCategoryBase& LoggedCategory, ELogVerbosity::Type,
                                  const FString& Message)
{
    if (&LoggedCategory == Category)
    {
        Messages.push_back(Message.ToUtf8());
    }
}

static constexpr double RedrawIntervalSeconds = 0.1;

FProgressLine::FProgressLine(std::string InLabel, int64 InTotal)
    : Label(std::move(InLabel)), Total(InTotal), bEnabled(IsStandardErrorTerminal())
{
}

FProgressLine::~FProgressLine()
{
    Finish();
}

void FProgressLine::Update(int64 Done, const std::string& Detail)
{
    if (!bEnabled)
    {
        return;
    }
    const double Now = FGenericPlatformTime::Seconds();
    if (bShown && Now - LastDrawSeconds < RedrawIntervalSeconds)
    {
        return;
    }
    LastDrawSeconds = Now;
    bShown = true;
    if (Total > 0)
    {
        std::fprintf(stderr, "\r\033[K%s: %3lld%% %s", Label.c_str(),
                     static_cast<long long>(Done * 100 / Total), Detail.c_str());
    }
    else
    {
        std::fprintf(stderr, "\r\033[K%s: %lld %s", Label.c_str(), static_cast<long long>(Done),
                     Detail.c_str());
    }
    std::fflush(stderr);
}

void FProgressLine::Finish()
{
    if (bShown)
    {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        bShown = false;
    }
}

namespace
{
bool IsSameFile(const struct stat& Output, const FString& Path)
{
    struct stat Stat;
    return stat(Path.ToUtf8().c_str(), &Stat) == 0 && Stat.st_dev == Output.st_dev &&
           Stat.st_ino == Output.st_ino;
}

// Every file the replay has: the ones named by the layout and whatever else its folders hold. A
// replay read over HTTP has no file here to compare with.
bool IsFileOfReplay(const struct stat& Output, const FReplayFiles& Replay)
{
    if (IsHttpUrl(Replay.Folder))
    {
        return false;
    }
    for (const FString* Path :
         {&Replay.InfoFile, &Replay.HeaderFile, &Replay.StreamFile, &Replay.FinalMarker, &Replay.LockFile})
    {
        if (IsSameFile(Output, *Path))
        {
            return true;
        }
    }
    for (const FString* Folder : {&Replay.Folder, &Replay.SnapshotsFolder, &Replay.RecordsFolder})
    {
        TArray<FString> Names;
        IFileManager::Get().FindFiles(Names, *(*Folder + TEXT("/*")), true, false);
        for (const FString& Name : Names)
        {
            if (IsSameFile(Output, *Folder + TEXT("/") + Name))
            {
                return true;
            }
        }
    }
    return false;
}

std::string ParentFolder(const std::string& Path)
{
    const size_t Slash = Path.find_last_of('/');
    return Slash == std::string::npos ? "." : Slash == 0 ? "/" : Path.substr(0, Slash);
}
} // namespace

FOutputFile::~FOutputFile()
{
    std::string Ignored;
    Close(Ignored);
}

bool FOutputFile::Open(const std::string& Option, const std::string& Path, const FReplayFiles& Replay,
                       std::string& Error)
{
    Description = Option + " " + Path;
    if (IsStandardOutputPath(Path))
    {
        Descriptor = STDOUT_FILENO;
        bStandardOutput = true;
        return true;
    }
    struct stat Parent;
    const std::string Folder = ParentFolder(Path);
    // A missing folder is the caller's mistake: it is never made here.
    const int ParentErrno = stat(Folder.c_str(), &Parent) != 0 ? errno
                            : S_ISDIR(Parent.st_mode)          ? 0
                                                               : ENOTDIR;
    if (ParentErrno != 0)
    {
        Error = "cannot create " + Description + ": its folder " + Folder + ": " + std::strerror(ParentErrno);
        return false;
    }
    // Opened without truncating, so that a file of the replay is found before anything happens to it.
    const int Opened = open(Path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (Opened < 0)
    {
        Error = "cannot create " + Description + ": " + std::strerror(errno);
        return false;
    }
    struct stat Stat;
    if (fstat(Opened, &Stat) != 0)
    {
        Error = "cannot create " + Description + ": " + std::strerror(errno);
        close(Opened);
        return false;
    }
    if (S_ISREG(Stat.st_mode) && IsFileOfReplay(Stat, Replay))
    {
        Error = "refusing to write " + Description + ": it is a file of the replay " +
                Replay.StoredName.ToUtf8() + ", which writing would destroy";
        close(Opened);
        return false;
    }
    if (S_ISREG(Stat.st_mode) && ftruncate(Opened, 0) != 0)
    {
        Error = "cannot truncate " + Description + ": " + std::strerror(errno);
        close(Opened);
        return false;
    }
    Descriptor = Opened;
    return true;
}

bool FOutputFile::Write(const uint8* Data, size_t Num)
{
    while (Num > 0 && Descriptor >= 0 && WriteErrno == 0)
    {
        const ssize_t Written = write(Descriptor, Data, Num);
        if (Written < 0 && errno == EINTR)
        {
            continue;
        }
        if (Written <= 0)
        {
            WriteErrno = Written < 0 ? errno : EIO;
            break;
        }
        Data += Written;
        Num -= static_cast<size_t>(Written);
    }
    return WriteErrno == 0;
}

bool FOutputFile::Close(std::string& Error)
{
    if (Descriptor < 0)
    {
        return WriteErrno == 0;
    }
    int CloseErrno = 0;
    if (!bStandardOutput && close(Descriptor) != 0)
    {
        CloseErrno = errno;
    }
    Descriptor = -1;
    const int Failure = WriteErrno != 0 ? WriteErrno : CloseErrno;
    if (Failure != 0)
    {
        Error = "cannot write " + Description + ": " + std::strerror(Failure);
        return false;
    }
    return true;
}

} // namespace ReplayTool
