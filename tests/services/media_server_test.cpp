#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <sstream>
#include <thread>
#include <memory>
#include <vector>

#include "base/fs_path.hpp"
#include "services/media_server.hpp"
#include "support.hpp"

namespace velquin {
namespace {

namespace fs = std::filesystem;
using media_server::RangeAnswer;

// Every byte outside the unreserved set percent-encoded, "/" included: the
// form the page builds ("%2Fa%20b.mp4").
std::string encode_component(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// One server for the test process, over a root folder and a second root
// whose name is a prefix of a folder beside it.
struct Fixture {
    test::TempDir tmp{"media-server"};
    fs::path root;
    media_server::Started server;
    std::shared_ptr<media_server::Grants> grants = std::make_shared<media_server::Grants>();

    Fixture() {
        root = fs::canonical(tmp.path()) / "root";
        test::write_bytes(root / "ten.bin", "0123456789");
        test::write_bytes(root / "a b.mp4", "movie");
        test::write_bytes(root / "clip.MP4", "clip");
        test::write_bytes(root / "noext", "x");
        test::write_bytes(root / "empty.webm", "");
        test::write_bytes(root / "sub" / "inner.png", "png");
        test::write_bytes(tmp.path() / "outside" / "secret.txt", "secret");
        test::write_bytes(tmp.path() / "r" / "a" / "in.mp4", "in");
        test::write_bytes(tmp.path() / "r" / "ab" / "x.mp4", "look-alike");
        fs::create_symlink(tmp.path() / "outside" / "secret.txt", root / "link-out.txt");
        fs::create_symlink(root / "ten.bin", root / "link-in.bin");
        // Every file is handed out but one, "kept.mp4", which sits in a root.
        test::write_bytes(root / "kept.mp4", "kept");
        for (const auto& e : fs::recursive_directory_iterator(tmp.path())) {
            if (e.is_regular_file() && e.path().filename() != "kept.mp4") grants->allow(e.path().string());
        }
        auto started = media_server::start({root.string(), (tmp.path() / "missing").string(),
                                            (tmp.path() / "r" / "a").string()},
                                           grants);
        if (!started) throw std::runtime_error(err_str(started.error()));
        server = *started;
    }

    std::string url(const fs::path& file) const { return "/" + server.token + "/" + encode_component(file.string()); }
    std::string get(const std::string& target, const std::string& extra = "") const {
        return test::http(server.port, "GET " + target + " HTTP/1.1\r\nhost: x\r\n" + extra + "\r\n");
    }
};

// Its folder goes at the end of the process; the server's threads, which
// run on, only touch files when asked.
Fixture& fixture() {
    static Fixture f;
    return f;
}

std::string ok_head(const std::string& type, size_t length) {
    return "HTTP/1.1 200 OK\r\ncontent-type: " + type + "\r\ncontent-length: " + std::to_string(length) +
           "\r\naccept-ranges: bytes\r\naccess-control-allow-origin: *\r\nconnection: close\r\n\r\n";
}

const std::string kNotFound =
    "HTTP/1.1 404 Not Found\r\ncontent-length: 0\r\naccess-control-allow-origin: *\r\nconnection: close\r\n\r\n";

TEST(MediaServer, StartsWithAPortAndA32DigitToken) {
    auto& f = fixture();
    EXPECT_GT(f.server.port, 0);
    ASSERT_EQ(f.server.token.size(), 32u);
    for (char c : f.server.token) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << f.server.token;
    auto other = media_server::start({}, nullptr);
    ASSERT_TRUE(other.has_value());
    EXPECT_NE(other->token, f.server.token);
    EXPECT_NE(other->port, f.server.port);
}

TEST(MediaServer, ServesTheWholeFileForGetAndOnlyTheHeadForHead) {
    auto& f = fixture();
    EXPECT_EQ(f.get(f.url(f.root / "a b.mp4")), ok_head("video/mp4", 5) + "movie");
    EXPECT_EQ(test::http(f.server.port, "HEAD " + f.url(f.root / "a b.mp4") + " HTTP/1.1\r\n\r\n"),
              ok_head("video/mp4", 5));
    // The remainder only has to begin with "/" once decoded, and a query or
    // fragment is cut off.
    EXPECT_EQ(f.get("/" + f.server.token + "/" + (f.root / "a%20b.mp4").string()), ok_head("video/mp4", 5) + "movie");
    EXPECT_EQ(f.get(f.url(f.root / "a b.mp4") + "?t=1"), ok_head("video/mp4", 5) + "movie");
    EXPECT_EQ(f.get(f.url(f.root / "a b.mp4") + "#x"), ok_head("video/mp4", 5) + "movie");
    EXPECT_EQ(f.get(f.url(f.root / "clip.MP4")), ok_head("video/mp4", 4) + "clip");
    EXPECT_EQ(f.get(f.url(f.root / "noext")), ok_head("application/octet-stream", 1) + "x");
    EXPECT_EQ(f.get(f.url(f.root / "empty.webm")), ok_head("video/webm", 0));
    // A link inside the roots to a file inside them is served as that file.
    EXPECT_EQ(f.get(f.url(f.root / "link-in.bin")), ok_head("application/octet-stream", 10) + "0123456789");
    EXPECT_EQ(f.get(f.url(f.tmp.path() / "r" / "a" / "in.mp4")), ok_head("video/mp4", 2) + "in");
}

TEST(MediaServer, AnswersEveryRangeCase) {
    auto& f = fixture();
    const std::string url = f.url(f.root / "ten.bin");
    auto partial = [](uint64_t s, uint64_t e, const std::string& body) {
        return "HTTP/1.1 206 Partial Content\r\ncontent-type: application/octet-stream\r\ncontent-length: " +
               std::to_string(e - s + 1) + "\r\ncontent-range: bytes " + std::to_string(s) + "-" + std::to_string(e) +
               "/10\r\naccept-ranges: bytes\r\naccess-control-allow-origin: *\r\nconnection: close\r\n\r\n" + body;
    };
    const std::string whole = ok_head("application/octet-stream", 10) + "0123456789";
    const std::string unsatisfiable =
        "HTTP/1.1 416 Range Not Satisfiable\r\ncontent-range: bytes */10\r\ncontent-length: 0\r\n"
        "access-control-allow-origin: *\r\nconnection: close\r\n\r\n";
    struct Case {
        const char* header;
        std::string reply;
    } cases[] = {
        {"range: bytes=0-1", partial(0, 1, "01")},
        {"range: bytes=-3", partial(7, 9, "789")},
        {"range: bytes=5-", partial(5, 9, "56789")},
        {"range: bytes=8-100", partial(8, 9, "89")},
        {"range: bytes=-100", partial(0, 9, "0123456789")},
        {"range: bytes=+2-+3", partial(2, 3, "23")},
        {"range:   bytes= 4-4 ", partial(4, 4, "4")},
        {"RANGE: bytes=9-9", partial(9, 9, "9")},
        {"range: bytes=10-", unsatisfiable},
        {"range: bytes=10-20", unsatisfiable},
        {"range: bytes=-0", unsatisfiable},
        {"range: bytes=3-2", whole},
        {"range: bytes=a-5", whole},
        {"range: bytes=-", whole},
        {"range: bytes=5", whole},
        {"range: bytes=+-5", whole},
        {"range: bytes=0-1,4-5", whole},
        {"range: bytes=0 - 1", whole},
        {"range: bytes=18446744073709551616-", whole},
        {"range: items=0-1", whole},
        {"range : bytes=0-1", whole},
    };
    for (const auto& c : cases) EXPECT_EQ(f.get(url, std::string(c.header) + "\r\n"), c.reply) << c.header;
    // A later range header replaces an earlier one; HEAD gives the partial head alone.
    EXPECT_EQ(f.get(url, "range: bytes=0-1\r\nRange: bytes=2-3\r\n"), partial(2, 3, "23"));
    EXPECT_EQ(test::http(f.server.port, "HEAD " + url + " HTTP/1.1\r\nrange: bytes=-3\r\n\r\n"), partial(7, 9, ""));

    const std::string empty = f.url(f.root / "empty.webm");
    const std::string empty_416 =
        "HTTP/1.1 416 Range Not Satisfiable\r\ncontent-range: bytes */0\r\ncontent-length: 0\r\n"
        "access-control-allow-origin: *\r\nconnection: close\r\n\r\n";
    for (const char* h : {"range: bytes=0-0\r\n", "range: bytes=-1\r\n", "range: bytes=0-\r\n"}) {
        EXPECT_EQ(f.get(empty, h), empty_416) << h;
    }
    EXPECT_EQ(f.get(empty, "range: bytes=1-0\r\n"), ok_head("video/webm", 0));
}

TEST(MediaServer, RangeDecisionsOnTheirOwn) {
    using K = RangeAnswer::Kind;
    auto d = [](std::optional<std::string_view> r, uint64_t total) { return media_server::decide_range(r, total); };
    EXPECT_EQ(d(std::nullopt, 10).kind, K::Whole);
    auto big = d("bytes=0-", UINT64_MAX);
    EXPECT_EQ(big.kind, K::Partial);
    EXPECT_EQ(big.end, UINT64_MAX - 1);
    auto last = d("bytes=18446744073709551615-18446744073709551615", 10);
    EXPECT_EQ(last.kind, K::Unsatisfiable);
}

TEST(MediaServer, RefusesWhatLiesOutsideTheTokenOrTheRoots) {
    auto& f = fixture();
    std::string token = f.server.token;
    std::string wrong = token;
    wrong[5] = wrong[5] == 'a' ? 'b' : 'a';
    const std::string path = encode_component((f.root / "ten.bin").string());
    for (const std::string& target : {
             "/" + wrong + "/" + path,                     // one character differs
             "/" + token.substr(1) + "/" + path,           // one character short
             "/" + token + "x/" + path,                    // one character long
             "/" + path,                                   // no token
             "/" + token,                                  // nothing after the token
             "?/" + token + "/" + path,                    // a target that begins with "?"
             "/" + token + "/" + "ten.bin",                // not an absolute path
             "/" + token + "/",                            // empty path
             f.url(f.root / "sub"),                        // a folder
             f.url(f.root / "missing.mp4"),                // nothing there
             f.url(f.tmp.path() / "outside" / "secret.txt"),  // outside every root
             f.url(f.root / "link-out.txt"),               // a link that leads outside
             f.url(f.root / ".." / "outside" / "secret.txt"),  // ".." out of a root
             f.url(f.tmp.path() / "r" / "ab" / "x.mp4"),   // beside a root whose name is its prefix
             "/" + token + "/" + path + "%00.mp4",         // a decoded NUL
             "/" + token + "/%2F%FF.mp4",                  // not UTF-8 once decoded
         }) {
        EXPECT_EQ(f.get(target), kNotFound) << target;
    }
    EXPECT_FALSE(media_server::resolve("/" + token + "/" + path, token, {}, *f.grants).has_value())
        << "no roots, no files";
    EXPECT_EQ(media_server::resolve("/" + token + "/" + path, token, {"/"}, *f.grants), (f.root / "ten.bin").string());
    EXPECT_FALSE(media_server::resolve("/" + token + "/" + path, token, {"/"}, media_server::Grants{}).has_value())
        << "nothing granted, no files";
}

TEST(MediaServer, ServesOnlyTheFilesHandedOut) {
    auto& f = fixture();
    // In a root, with the token, but never handed out.
    EXPECT_EQ(f.get(f.url(f.root / "kept.mp4")), kNotFound);
    // A grant names the file, not its folder or its neighbours.
    test::write_bytes(f.root / "later" / "clip.webm", "clip");
    test::write_bytes(f.root / "later" / "other.webm", "other");
    f.grants->allow((f.root / "later" / "clip.webm").string());
    EXPECT_EQ(f.get(f.url(f.root / "later" / "clip.webm")), ok_head("video/webm", 4) + "clip");
    EXPECT_EQ(f.get(f.url(f.root / "later" / "other.webm")), kNotFound);
    // Granted through a path with ".." and a link, served by its own path.
    fs::create_symlink(f.root / "later", f.root / "later-link");
    f.grants->allow((f.root / "sub" / ".." / "later-link" / "other.webm").string());
    EXPECT_EQ(f.get(f.url(f.root / "later" / "other.webm")), ok_head("video/webm", 5) + "other");
    // Granted before the file exists (a clip still to be written).
    f.grants->allow((f.root / "soon.mp4").string());
    test::write_bytes(f.root / "soon.mp4", "soon");
    EXPECT_EQ(f.get(f.url(f.root / "soon.mp4")), ok_head("video/mp4", 4) + "soon");
    // A relative path, or one that could lead elsewhere once it exists, is no grant.
    media_server::Grants g;
    g.allow("relative/clip.mp4");
    g.allow("");
    g.allow((f.root / "nothing" / ".." / ".." / "x.mp4").string());
    EXPECT_EQ(g.size(), 0u);
}

TEST(MediaServer, TheOldestGrantsGiveWay) {
    media_server::Grants g;
    for (size_t i = 0; i < media_server::Grants::kMax + 10; ++i) g.allow("/nowhere/clip-" + std::to_string(i) + ".mp4");
    EXPECT_EQ(g.size(), media_server::Grants::kMax);
    EXPECT_FALSE(g.allows("/nowhere/clip-0.mp4"));
    EXPECT_TRUE(g.allows("/nowhere/clip-" + std::to_string(media_server::Grants::kMax + 9) + ".mp4"));
}

TEST(MediaServer, OnlyGetAndHeadAreAllowed) {
    auto& f = fixture();
    const std::string refused =
        "HTTP/1.1 405 Method Not Allowed\r\nallow: GET, HEAD\r\ncontent-length: 0\r\n"
        "access-control-allow-origin: *\r\nconnection: close\r\n\r\n";
    const std::string url = f.url(f.root / "ten.bin");
    EXPECT_EQ(test::http(f.server.port, "POST " + url + " HTTP/1.1\r\n\r\n"), refused);
    EXPECT_EQ(test::http(f.server.port, "get " + url + " HTTP/1.1\r\n\r\n"), refused);
    EXPECT_EQ(test::http(f.server.port, "DELETE /nothing\r\n\r\n"), refused);
}

TEST(MediaServer, ClosesMalformedOrOversizedRequestsWithoutAReply) {
    auto& f = fixture();
    const std::string url = f.url(f.root / "ten.bin");
    // A head of up to the limit, blank line included, is read; one byte more
    // and the connection closes.
    auto head_of = [&](size_t total) {
        std::string head = "GET " + url + " HTTP/1.1\r\n";
        head += "x: " + std::string(total - head.size() - 7, 'a') + "\r\n\r\n";
        return head;
    };
    ASSERT_EQ(head_of(media_server::kMaxHead).size(), media_server::kMaxHead);
    EXPECT_EQ(test::http(f.server.port, head_of(media_server::kMaxHead)).substr(0, 15), "HTTP/1.1 200 OK");
    EXPECT_EQ(test::http(f.server.port, head_of(media_server::kMaxHead + 1)), "");
    EXPECT_EQ(test::http(f.server.port, head_of(33 * 1024)), "");

    EXPECT_EQ(test::http(f.server.port, "GET\r\n\r\n"), "") << "no target";
    EXPECT_EQ(test::http(f.server.port, "GET /\xff HTTP/1.1\r\n\r\n"), "") << "request line not UTF-8";
    EXPECT_EQ(test::http(f.server.port, "GET " + url + " HTTP/1.1\r\nx: \xfe\r\n\r\n"), "") << "header not UTF-8";
    {
        // The stream ends before the head's blank line.
        test::Client c(f.server.port);
        c.send("GET " + url + " HTTP/1.1\r\nhost: x\r\n");
        c.finish();
        EXPECT_EQ(c.read_all().value_or("<no close>"), "");
    }
    test::Client c(f.server.port);
    c.send("GET " + url + " HTTP/1.1\r\nhost: x\r\n");
    EXPECT_FALSE(c.read_all(std::chrono::milliseconds(300)).has_value()) << "a partial head waits for more";
}

TEST(MediaServer, ANewClientTakesTheSlotOfTheLongestWaitingHead) {
    auto& f = fixture();
    std::vector<std::unique_ptr<test::Client>> idle;
    for (int i = 0; i < media_server::kMaxConnections; ++i) {
        idle.push_back(std::make_unique<test::Client>(f.server.port));
        ASSERT_TRUE(idle.back()->ok());
    }
    test::Client next(f.server.port);
    ASSERT_TRUE(next.send("GET " + f.url(f.root / "ten.bin") + " HTTP/1.1\r\n\r\n"));
    auto reply = next.read_all();
    ASSERT_TRUE(reply.has_value()) << "a new client waits while silent ones hold every slot";
    EXPECT_EQ(*reply, ok_head("application/octet-stream", 10) + "0123456789");
    EXPECT_EQ(idle.front()->read_all().value_or("<still open>"), "") << "the oldest silent client is closed";
    EXPECT_FALSE(idle.back()->read_all(std::chrono::milliseconds(300)).has_value())
        << "only one silent client makes room";
}

// Clients that each send a byte now and then, so that no single read waits
// long. One thread feeds them all until told to stop, or at most `rounds`
// times.
class Tricklers {
public:
    Tricklers(uint16_t port, int count, int rounds) {
        for (int i = 0; i < count; ++i) {
            clients_.push_back(std::make_unique<test::Client>(port));
            clients_.back()->send("GET /");
        }
        thread_ = std::thread([this, rounds] {
            for (int r = 0; r < rounds && !stop_.load(); ++r) {
                for (auto& c : clients_) c->send("x");
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
            finished_rounds_ = !stop_.load();
        });
    }
    ~Tricklers() {
        stop_ = true;
        thread_.join();
    }
    // Whether the clients were still sending when this was asked.
    bool still_sending() const { return !stop_.load() && !finished_rounds_.load(); }

private:
    std::vector<std::unique_ptr<test::Client>> clients_;
    std::atomic<bool> stop_ = false;
    std::atomic<bool> finished_rounds_ = false;
    std::thread thread_;
};

TEST(MediaServer, TricklingClientsCannotHoldEverySlot) {
    // A server of its own with a head deadline far beyond the trickle, so
    // that only the hand-over of slots can let the request through.
    auto& f = fixture();
    auto started = media_server::start({f.root.string()}, f.grants, {std::chrono::seconds(600), 4});
    ASSERT_TRUE(started) << err_str(started.error());
    Tricklers slow(started->port, 8, 150);
    test::Client c(started->port);
    ASSERT_TRUE(c.send("GET /" + started->token + "/" + encode_component((f.root / "ten.bin").string()) +
                       " HTTP/1.1\r\n\r\n"));
    const auto reply = c.read_all(std::chrono::seconds(25));
    EXPECT_TRUE(slow.still_sending()) << "served only after the trickling clients gave up";
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(*reply, ok_head("application/octet-stream", 10) + "0123456789");
}

TEST(MediaServer, TheWholeHeadHasADeadline) {
    // One connection served directly, with a head deadline of a second; its
    // client sends a byte every 200 ms for up to 30 s.
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    std::atomic<bool> served = false;
    std::atomic<bool> gave_up = false;
    std::thread client([&] {
        const char first[] = "GET /";
        (void)::send(pair[1], first, sizeof first - 1, MSG_NOSIGNAL);
        for (int i = 0; i < 150 && !served.load(); ++i) {
            (void)::send(pair[1], "x", 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        gave_up = !served.load();
    });
    media_server::handle_connection(pair[0], "token", {}, media_server::Grants{},
                                    std::chrono::steady_clock::now() + std::chrono::seconds(1));
    EXPECT_FALSE(gave_up.load()) << "the connection was held until the client stopped sending";
    served = true;
    ::close(pair[0]);
    client.join();
    char byte;
    EXPECT_EQ(::recv(pair[1], &byte, 1, 0), 0) << "closed without a reply";
    ::close(pair[1]);
}

// The "stat" file of this process's thread with the given name, opened.
int open_thread_stat(const std::string& name) {
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        if (test::fs_read(task.path() / "comm") == name + "\n") {
            return ::open((task.path() / "stat").c_str(), O_RDONLY | O_CLOEXEC);
        }
    }
    return -1;
}

// CPU time (clock ticks) of the thread whose "stat" file is open at `fd`.
long thread_ticks(int fd) {
    char buf[1024];
    ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0) return -1;
    std::string stat(buf, static_cast<size_t>(n));
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string skip;
    long utime = 0, stime = 0;
    for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
    fields >> utime >> stime;
    return utime + stime;
}

TEST(MediaServer, WaitsInsteadOfSpinningWhenOutOfDescriptors) {
    auto& f = fixture();
    int listener = -1;
    for (int i = 0; i < 200 && listener < 0; ++i) {  // the thread names itself when it starts
        listener = open_thread_stat("media-server");
        if (listener < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(listener, 0);
    // Use up this process's descriptors but one, which a silent client
    // takes. The listener's waiting accept had its descriptor already: it
    // takes that client, whose connection thread then holds it, and every
    // later accept fails for want of descriptors.
    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    size_t open_now = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++open_now;
    struct rlimit low = old;
    low.rlim_cur = open_now + 16;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> fillers;
    for (int fd; (fd = ::dup(2)) >= 0;) fillers.push_back(fd);
    ASSERT_EQ(errno, EMFILE);
    ASSERT_FALSE(fillers.empty());
    ::close(fillers.back());
    fillers.pop_back();
    auto silent = std::make_unique<test::Client>(f.server.port);
    ASSERT_TRUE(silent->ok());

    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    long before = thread_ticks(listener);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    long spent = thread_ticks(listener) - before;
    EXPECT_LT(spent, 20) << "the listener spun on the failing accept";

    for (int fd : fillers) ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
    EXPECT_EQ(f.get(f.url(f.root / "ten.bin")), ok_head("application/octet-stream", 10) + "0123456789")
        << "served once descriptors are back";
    ::close(listener);
}

TEST(MediaServer, ContentTypesFollowTheExtension) {
    struct Case {
        const char* name;
        const char* type;
    } cases[] = {
        {"/a/x.mp4", "video/mp4"},   {"/a/x.M4V", "video/mp4"},          {"/a/x.mov", "video/quicktime"},
        {"/a/x.mkv", "video/x-matroska"}, {"/a/x.webm", "video/webm"},   {"/a/x.m4a", "audio/mp4"},
        {"/a/x.mp3", "audio/mpeg"},  {"/a/x.wav", "audio/wav"},          {"/a/x.ogg", "audio/ogg"},
        {"/a/x.OGA", "audio/ogg"},   {"/a/x.aac", "audio/aac"},          {"/a/x.flac", "audio/flac"},
        {"/a/x.png", "image/png"},   {"/a/x.jpg", "image/jpeg"},         {"/a/x.JPEG", "image/jpeg"},
        {"/a/x.gif", "image/gif"},   {"/a/x.webp", "image/webp"},        {"/a/x.txt", "application/octet-stream"},
        {"/a/.mp4", "application/octet-stream"}, {"/a/x.", "application/octet-stream"},
        {"/a.mp4/x", "application/octet-stream"}, {"/a/x.tar.gz", "application/octet-stream"},
        {"/a/x.\xff", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(media_server::content_type(c.name), c.type) << c.name;
}

}  // namespace
}  // namespace velquin
