/*
 * Tests the query server against a temporary cache of one volume, comparing each pipe answer with
 * what a local search of the same cache writes, after both are masked where they vary between
 * runs. The fixture writes the volume database once per suite, gives every test its own pipe name
 * and starts a server only when the test calls Start. RawClient sends any bytes and reads one
 * answer, to probe malformed, slow and abandoned requests, while Ask goes through
 * QueryRunningProgram as the tool does. Further tests cover Stop, a second server on a held name,
 * a kept searcher after an abandoned run, and the pipe name and owner checks.
 */
#include "QueryServer.h"

#include "QueryProtocol.h"
#include "ResultLines.h"
#include "SearchOnce.h"
#include "SearchTestSupport.h"

#include "Exception.h"
#include "TestTempDir.h"

#include <gtest/gtest.h>

#include <regex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace QOR40Lib::Search {
namespace {

using Testing::TestFolder;

// Bound for every pipe transfer and polling deadline below; the 1000 ms waits are used only where
// the query is expected to find no program.
constexpr DWORD kTimeoutMs = 20000;

// Forty folders dir0 to dir39 under the root, each with a .txt file whose name and numbers carry
// its index and a .doc file with a non-ASCII name, so both plain and wide-character texts have
// hits in every folder.
TestFolder Tree() {
    TestFolder root{L""};
    for (int i = 0; i < 40; ++i) {
        TestFolder f{L"dir" + std::to_wstring(i)};
        f.files = {{L"b" + std::to_wstring(i) + L".txt", 3, 1000000u + static_cast<uint32_t>(i), 900000},
                   {L"文件" + std::to_wstring(i) + L".doc", 1, 50, 40}};
        root.folders.push_back(f);
    }
    return root;
}

// The status line the server appends to each answer (the program words it in its user interface).
std::wstring StatusLine(const ResultSet& set) {
    // Given to the server as its SearchStatusLine and used by Expected too, so both sides append
    // the same line; a set of 3 items for the text b1 gives "3 items for b1\n".
    return System::Format(L"%zu items for %ls\n", set.Count(), set.text.c_str());
}

// The answer with the status text's search time masked: it differs from run to run.
std::string Masked(const std::string& answer) {
    static const std::regex time("\xE7\x94\xA8\xE6\x97\xB6 ?[0-9.]+");
    // The second number of an "ok" header is masked as well, so "ok\t120\t37" becomes
    // "ok\t120\tN"; the first number and the result lines are still compared exactly.
    static const std::regex statusBytes("^(ok\t[0-9]+\t)[0-9]+");
    return std::regex_replace(std::regex_replace(answer, time, "TIME"), statusBytes, "$1N");
}

// hasText follows the text, so an empty text makes a request without text; the default limit is
// the largest size_t, which lets every result line be written.
QueryOptions Options(std::wstring text, bool longFormat = false, size_t limit = static_cast<size_t>(-1)) {
    QueryOptions o;
    o.text = std::move(text);
    o.hasText = !o.text.empty();
    o.longFormat = longFormat;
    o.limit = limit;
    return o;
}

// A raw client: connects, sends any bytes, reads one answer.
class RawClient {
public:
    // Opened overlapped because every transfer goes through TransferOverlapped with a timeout;
    // when no pipe instance is listening the handle stays invalid and Connected reports false.
    explicit RawClient(const std::wstring& pipeName)
        : pipe_(CreateFileW(pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED, nullptr)) {}
    bool Connected() const { return pipe_.IsValid(); }
    bool Send(const std::string& bytes) {
        DWORD done = 0;
        // True only when the whole string went out within kTimeoutMs; a server that closes while
        // the client writes makes it false, which the mayClose rows allow.
        return TransferOverlapped(pipe_.Get(), true, const_cast<char*>(bytes.data()), static_cast<DWORD>(bytes.size()),
                                  done, kTimeoutMs, nullptr) == IoResult::Done &&
               done == bytes.size();
    }
    // The whole answer, or what arrived before the server closed.
    std::string Answer() {
        std::string answer;
        char byte = 0;
        DWORD done = 0;
        // Reads one byte at a time up to and including the first newline, so no byte of the body
        // is taken with the header line.
        while (answer.find('\n') == std::string::npos &&
               TransferOverlapped(pipe_.Get(), false, &byte, 1, done, kTimeoutMs, nullptr) == IoResult::Done && done == 1) {
            answer += byte;
        }
        bool isError = false;
        uint64_t first = 0;
        uint64_t second = 0;
        // The header is parsed without its newline; an empty or unparsable header line is returned
        // as it came, for example when the server closed before answering.
        if (answer.empty() || !ParseAnswerHeader(answer.substr(0, answer.size() - 1), isError, first, second)) {
            return answer;
        }
        // The body's length is the sum of the two header numbers; a short read below leaves the
        // answer cut to what arrived.
        std::string body(static_cast<size_t>(first + second), '\0');
        size_t got = 0;
        while (got < body.size() && TransferOverlapped(pipe_.Get(), false, body.data() + got,
                                                       static_cast<DWORD>(body.size() - got), done, kTimeoutMs,
                                                       nullptr) == IoResult::Done && done > 0) {
            got += done;
        }
        return answer + body.substr(0, got);
    }
    void Close() { pipe_.CloseNoThrow(); }

private:
    System::HandleHolder pipe_;
};

class QueryServerTest : public testing::Test {
protected:
    // The database is written once for the whole suite; each test's reader adds it as volume T: in
    // SetUp.
    static void SetUpTestSuite() {
        dir_ = new QOR40Lib::Testing::TempDir();
        Testing::WriteVolumeDatabase(dir_->File(L"t.db"), Tree());
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    void SetUp() override {
        static int counter = 0;
        // The process id and a counter make every test's pipe name unique, so a name still held by
        // an earlier test or another run of the suite never makes Start raise.
        config_.pipeName = System::Format(L"\\\\.\\pipe\\zorvex-query-test-%lu-%d", GetCurrentProcessId(), ++counter);
        reader_.AddVolume(L"T:\\", dir_->File(L"t.db"));
    }

    void Start() {
        // The status provider returns a fixed line, which the status test finds at the start of
        // the answer's text.
        server_ = std::make_unique<QueryServer>(reader_, blocked_, ClassFolders{},
                                                [] { return std::wstring(L"Zorvex test\n"); }, &StatusLine, config_);
        server_->Start();
    }

    // What the tool prints when it reads the cache itself, as an answer.
    std::string Expected(const QueryOptions& options) {
        // Runs the same planned search straight on the same reader and encodes its lines and
        // status line into an answer, which is what the server must send byte for byte after
        // masking.
        const std::unique_ptr<ResultSet> set = RunSearchOnce(reader_, blocked_, ClassFolders{}, PlanSearch(options), nullptr);
        std::string output;
        WriteResultLines(*set, options.longFormat, options.limit, [&output](const std::wstring& p) { output += Utf8(p); });
        return Masked(EncodeAnswer(output, Utf8(StatusLine(*set))));
    }

    std::string Ask(const QueryOptions& options) {
        std::string request;
        // EXPECT rather than ASSERT, since the ASSERT macros need a function returning void.
        EXPECT_TRUE(EncodeSearchRequest(options, request));
        std::string answer;
        EXPECT_EQ(QueryResult::Answered, QueryRunningProgram(config_.pipeName, request, kTimeoutMs, answer));
        return Masked(answer);
    }

    static QOR40Lib::Testing::TempDir* dir_;
    Testing::TestCacheReader reader_;
    UserData::BlockedFolders blocked_;
    QueryServerConfig config_;
    std::unique_ptr<QueryServer> server_;
};

QOR40Lib::Testing::TempDir* QueryServerTest::dir_ = nullptr;

TEST_F(QueryServerTest, AnswersExactlyWhatTheToolPrintsItself) {
    Start();
    // Four kinds of request: a plain name text, long format, a limit of 3 lines and a folder path
    // as text.
    for (const QueryOptions& options :
         {Options(L"b1"), Options(L"文件", true), Options(L".txt", false, 3), Options(L"T:\\dir7")}) {
        const std::string expected = Expected(options);
        EXPECT_EQ(expected, Ask(options)) << Utf8(options.text);
    }
    // The fifth request; a concrete line is looked for, so the comparisons above cannot pass
    // merely because both sides produced the same wrong or empty answer.
    EXPECT_NE(std::string::npos, Ask(Options(L"b1")).find("T:\\dir1\\b1.txt\n"));
    // Each answer is counted once its last byte is written, which the client may read first.
    const ULONGLONG deadline = GetTickCount64() + kTimeoutMs;
    while (server_->Figures().requests < 5 && GetTickCount64() < deadline) Sleep(1);
    EXPECT_EQ(5u, server_->Figures().requests);
}

TEST_F(QueryServerTest, NoServerIsReportedAsNoProgram) {
    std::string answer;
    // No Start: nothing listens on this test's name, so the query reports no program instead of
    // failing or waiting the whole timeout.
    EXPECT_EQ(QueryResult::NoProgram, QueryRunningProgram(config_.pipeName, EncodeStatusRequest(), 1000, answer));
}

TEST_F(QueryServerTest, StatusCarriesTheProgramsLinesAndTheLastSearch) {
    Start();
    Ask(Options(L"b1"));
    std::string answer;
    ASSERT_EQ(QueryResult::Answered, QueryRunningProgram(config_.pipeName, EncodeStatusRequest(), kTimeoutMs, answer));
    EXPECT_EQ(0u, answer.find("ok\t")) << answer;
    // The one search answered just before shows up as the count 1, after the provider's own line.
    EXPECT_NE(std::string::npos, answer.find("Zorvex test\nsearches answered: 1\nlast search: ")) << answer;
}

struct BadBytes {
    const char* name;
    std::string bytes;
    const char* answerStart;
    // The server may close the connection while the client still writes.
    bool mayClose = false;
};

class QueryServerBadRequestTest : public QueryServerTest, public testing::WithParamInterface<BadBytes> {};

TEST_P(QueryServerBadRequestTest, GetsAnErrorAndTheServerGoesOn) {
    Start();
    {
        RawClient client(config_.pipeName);
        ASSERT_TRUE(client.Connected());
        const bool sent = client.Send(GetParam().bytes);
        EXPECT_TRUE(sent || GetParam().mayClose);
        const std::string answer = client.Answer();
        // An empty answer is accepted only for rows whose server may close while the client still
        // writes.
        if (!(GetParam().mayClose && answer.empty())) {
            EXPECT_EQ(0u, answer.find(GetParam().answerStart)) << answer;
        }
    }
    // Whatever the bad request did, a well-formed search afterwards still gets the full, correct
    // answer.
    EXPECT_EQ(Expected(Options(L"b2")), Ask(Options(L"b2")));
}

// The oversized row sends three times kMaxRequestBytes, so the server may close mid-write; the
// unfinished row has no newline and ends only through the request timeout.
INSTANTIATE_TEST_SUITE_P(
    Table, QueryServerBadRequestTest,
    testing::Values(BadBytes{"Garbage", "GET / HTTP/1.0\r\n\r\n", "error\t"},
                    BadBytes{"Oversized", std::string(3 * kMaxRequestBytes, 'x'), "error\t16\nrequest too long", true},
                    BadBytes{"InvalidUtf8", "zvq1\tsearch\tsearch\t-\tall\tshort\tplain\t\xc0\xaf\n", "error\t17\ntext is not UTF-8"},
                    BadBytes{"TwoLines", "zvq1\tstatus\nzvq1\tstatus\n", "error\t"},
                    BadBytes{"RefusedText", "zvq1\tsearch\tsearch\t-\tall\tshort\tplain\ta\n", "error\t"},
                    BadBytes{"SlowAndUnfinished", "zvq1\tsearch\tsearch", "error\t17\nrequest timed out"}),
    [](const testing::TestParamInfo<BadBytes>& p) { return std::string(p.param.name); });

TEST_F(QueryServerTest, AClientThatNeverWritesTimesOutWhileOthersAreServed) {
    // A 1000 ms request timeout makes the silent client's error arrive within the test, after the
    // Ask on another connection has been answered.
    config_.requestTimeoutMs = 1000;
    Start();
    RawClient silent(config_.pipeName);
    ASSERT_TRUE(silent.Connected());
    EXPECT_EQ(Expected(Options(L"b3")), Ask(Options(L"b3"))) << "served while the silent client waits";
    EXPECT_EQ("error\t17\nrequest timed out", silent.Answer());
}

TEST_F(QueryServerTest, AClientThatLeavesWithoutReadingIsDropped) {
    Start();
    {
        RawClient gone(config_.pipeName);
        ASSERT_TRUE(gone.Connected());
        std::string request;
        ASSERT_TRUE(EncodeSearchRequest(Options(L".txt"), request));
        // The client leaves at the end of the scope without reading the answer, so the server's
        // write to it fails; the next Ask checks that the server carried on.
        ASSERT_TRUE(gone.Send(request));
    }
    EXPECT_EQ(Expected(Options(L"b4")), Ask(Options(L"b4")));
}

TEST_F(QueryServerTest, FiftyClientsAtOnceAreAllAnsweredCorrectly) {
    Start();
    constexpr int kClients = 50;
    std::vector<std::string> expected(kClients);
    // Client i asks for "b" plus i mod 40 and odd clients ask for long format; client 41, for
    // instance, asks "b1" in long format; all expected answers are made before any client starts.
    for (int i = 0; i < kClients; ++i) expected[i] = Expected(Options(L"b" + std::to_wstring(i % 40), i % 2 == 1));
    std::vector<std::string> answers(kClients);
    std::vector<QueryResult> results(kClients, QueryResult::Failed);
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&, i] {
            std::string request;
            EncodeSearchRequest(Options(L"b" + std::to_wstring(i % 40), i % 2 == 1), request);
            // Each thread writes only its own slots in results and answers, so the vectors need no
            // lock; they are read only after every join.
            results[i] = QueryRunningProgram(config_.pipeName, request, kTimeoutMs, answers[i]);
        });
    }
    for (std::thread& t : clients) t.join();
    for (int i = 0; i < kClients; ++i) {
        EXPECT_EQ(QueryResult::Answered, results[i]) << i;
        EXPECT_EQ(expected[i], Masked(answers[i])) << i;
    }
}

TEST_F(QueryServerTest, StopEndsWhileAClientIsConnectedAndThenNoOneAnswers) {
    // A 60 s request timeout means only Stop can end the silent client's connection; Stop must
    // still return within 10 s, and afterwards no instance answers on the name.
    config_.requestTimeoutMs = 60000;
    Start();
    RawClient silent(config_.pipeName);
    ASSERT_TRUE(silent.Connected());
    const ULONGLONG before = GetTickCount64();
    server_->Stop();
    EXPECT_LT(GetTickCount64() - before, 10000u);
    std::string answer;
    EXPECT_EQ(QueryResult::NoProgram, QueryRunningProgram(config_.pipeName, EncodeStatusRequest(), 1000, answer));
}

TEST_F(QueryServerTest, ASecondServerForTheSamePipeDoesNotStart) {
    Start();
    // A second server on the same name, here with no status provider: its Start raises because the
    // first server holds the pipe, and the first one keeps answering.
    QueryServer second(reader_, blocked_, ClassFolders{}, nullptr, &StatusLine, config_);
    EXPECT_THROW(second.Start(), System::RootExceptionPtr);
    EXPECT_EQ(Expected(Options(L"b5")), Ask(Options(L"b5")));
}

TEST_F(QueryServerTest, AKeptSearcherAnswersEachRunWithItsOwnSetAndDropsAnAbandonedOne) {
    OnceSearcher searcher(reader_, blocked_, ClassFolders{});
    System::SyncEvent stopped;
    // Its handle is passed as the stop handle of each abandoned run, which may return nothing or,
    // when its set came first, that set.
    stopped.CreateManualEvent(nullptr, true);
    const QueryOptions abandoned = Options(L".txt");
    for (const wchar_t* text : {L"b1", L"文件", L"b22", L"dir3"}) {
        // Left before its set arrives (or taking it, when it arrived first): the next run's set
        // is never this one.
        const std::unique_ptr<ResultSet> left = searcher.Run(PlanSearch(abandoned), stopped.Handle());
        if (left) {
            EXPECT_EQ(left->text, L".txt");
        }
        const std::unique_ptr<ResultSet> set = searcher.Run(PlanSearch(Options(text)), nullptr);
        ASSERT_NE(set, nullptr) << Utf8(text);
        EXPECT_EQ(set->text, text);
        std::string output;
        WriteResultLines(*set, false, static_cast<size_t>(-1), [&output](const std::wstring& p) { output += Utf8(p); });
        // Each kept run must give exactly what a fresh local search of the same text gives, so no
        // set from the abandoned run leaks into it.
        EXPECT_EQ(Masked(EncodeAnswer(output, Utf8(StatusLine(*set)))), Expected(Options(text))) << Utf8(text);
    }
}

TEST(QueryPipeTest, NameCarriesTheUserAndDependsOnTheFolderOnly) {
    const std::wstring sid = CurrentUserSidText();
    EXPECT_EQ(0u, sid.find(L"S-1-"));
    // The name carries this user's SID; case and a trailing backslash of the folder do not change
    // it, while another folder does.
    const std::wstring a = QueryPipeName(L"C:\\Data\\Zorvex Data");
    EXPECT_EQ(0u, a.find(L"\\\\.\\pipe\\Zorvex-query-" + sid + L"-"));
    EXPECT_EQ(a, QueryPipeName(L"c:\\data\\zorvex data\\"));
    EXPECT_NE(a, QueryPipeName(L"C:\\Data\\Other"));
}

TEST(QueryPipeTest, OnlyAProcessOfThisUserIsTrustedAsTheServer) {
    EXPECT_TRUE(ProcessRunsAsCurrentUser(GetCurrentProcessId()));
    // Process id 0 and a very large id are never taken as this user's process.
    for (DWORD unknown : {0ul, 0xFFFFFFF0ul}) EXPECT_FALSE(ProcessRunsAsCurrentUser(unknown)) << unknown;
}

}  // namespace
}  // namespace QOR40Lib::Search
