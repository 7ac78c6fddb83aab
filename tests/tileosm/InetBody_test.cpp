// Storing a body fed by in-process streams: chunking whatever the pieces, the
// marker, the size cap and failing reads.
#include <tileosm/InetBody.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <platform/core/Exceptions.h>
#include <tests/support/Fixtures.h>

namespace {

using VelkoraTest::FileNames;
using VelkoraTest::ReadFile;
using VelkoraTest::TTempDir;

// Feeds bodies to the code that cuts them into 1024-byte chunks and stores from the first chunk
// with PNG at its offsets 1 to 3. TStream plays the network: it serves as the read function, hands
// out pieces of chosen sizes, returns 0 at the end of the body, and can run for ever or raise.
// Each test starts with an older tile at the target. A failed store must leave that tile and no
// other file, so a loop that stores successfully has to put the old tile back.
const std::string kOldTile = "an older tile that must survive a refused body";

// The PNG signature, then filler up to n bytes.
std::string Marked(std::size_t n) {
    std::string out = "\x89PNG\r\n\x1a\n";
    // Neighbouring filler bytes differ by 7 modulo 256 and the letters P and N do not, so the
    // filler never forms a second marker.
    for (std::size_t i = out.size(); i < n; ++i) out += static_cast<char>((i * 7) & 0xFF);
    // Matters for n below 8, where it cuts the signature itself.
    out.resize(n);
    return out;
}

// Repeats a 26-byte line and cuts the result at n: 1024 bytes are 39 lines and 10 bytes more.
std::string Html(std::size_t n) {
    const std::string unit = "<p>this is not a tile</p>\n";
    std::string out;
    while (out.size() < n) out += unit;
    out.resize(n);
    return out;
}

// A body handed out in pieces whose sizes cycle through a list (each cut to
// what the caller asks for). With an endless filler it never ends; with
// FailAt it raises once that many bytes are out.
class TStream {
public:
    // The list must not be empty, since its size is the divisor when a piece is picked. A piece of
    // 0 would look like the end of the body.
    TStream(std::string body, std::vector<std::size_t> pieces)
        : body_(std::move(body)), pieces_(std::move(pieces)) {}

    // After the body, '\0' bytes for ever.
    TStream& Endless() {
        endless_ = true;
        return *this;
    }
    // The function has to throw. If it returned, no bytes would be left before the offset and the
    // call would give 0, an ordinary end of the body.
    TStream& FailAt(std::size_t offset, std::function<void()> raise) {
        failAt_ = offset;
        raise_ = std::move(raise);
        return *this;
    }

    std::size_t operator()(char* buffer, std::size_t size) {
        if (failAt_ && delivered_ >= *failAt_) raise_();
        std::size_t n = std::min(size, pieces_[next_++ % pieces_.size()]);
        // Stops exactly at the offset: with 4900 bytes out, a piece of 700 and an offset of 5000,
        // this hands out 100 and the next call raises.
        if (failAt_) n = std::min(n, *failAt_ - delivered_);
        // The inner min keeps the unsigned subtraction from wrapping; at the end of the body it
        // leaves 0.
        if (!endless_) n = std::min(n, body_.size() - std::min(body_.size(), delivered_));
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t at = delivered_ + i;
            buffer[i] = at < body_.size() ? body_[at] : '\0';
        }
        delivered_ += n;
        return n;
    }

    std::size_t Delivered() const { return delivered_; }

private:
    std::string body_;
    std::vector<std::size_t> pieces_;
    std::size_t next_ = 0;
    std::size_t delivered_ = 0;
    bool endless_ = false;
    std::optional<std::size_t> failAt_;
    std::function<void()> raise_;
};

class InetBodyTest : public ::testing::Test {
protected:
    void SetUp() override { VelkoraTest::WriteFile(target_, kOldTile); }

    bool Store(TStream& stream, std::size_t limit = Tileosm::kMaxTileBytes) {
        // std::ref passes the stream itself and not a copy, so Delivered() tells afterwards how
        // much was read.
        return Tileosm::StoreMarkedBody(std::ref(stream), target_, limit);
    }
    // The refused body left the old file as it was and nothing beside it.
    void ExpectUntouched() const {
        EXPECT_EQ(ReadFile(target_), kOldTile);
        EXPECT_EQ(FileNames(folder_.Path()), std::vector<std::string>{"t.png"});
    }

    TTempDir folder_;
    // Must stay below folder_: members are initialised in the order they are declared, and this
    // one calls folder_.
    const std::string target_ = folder_.File("t.png");
};

// Sizes of 1023 and 1024 fall just short of a chunk and right on it; the mixed list moves the
// piece borders about within the chunks.
const std::vector<std::vector<std::size_t>> kPieces = {
    {1}, {7}, {1023}, {1024}, {1, 1500, 3, 512, 1021}};

// The last case shows that the byte before PNG is not looked at and that four bytes are enough for
// a final chunk.
TEST_F(InetBodyTest, StoresFromTheFirstMarkedChunkWhateverThePieces) {
    const struct {
        const char* Name;
        std::string Body;
        std::size_t Skipped;
    } kCases[] = {
        {"marked first chunk", Marked(3000), 0},
        {"exactly one marked chunk", Marked(1024), 0},
        {"an HTML chunk, then a marked one", Html(1024) + Marked(2000), 1024},
        {"two HTML chunks, then a marked one", Html(2048) + Marked(100), 2048},
        {"a last chunk of four bytes with the marker", Html(1024) + "xPNG", 1024},
    };
    for (const auto& c : kCases) {
        for (const auto& pieces : kPieces) {
            SCOPED_TRACE(std::string(c.Name) + ", first piece " + std::to_string(pieces[0]));
            TStream stream(c.Body, pieces);
            ASSERT_TRUE(Store(stream));
            EXPECT_EQ(ReadFile(target_), c.Body.substr(c.Skipped));
            EXPECT_EQ(FileNames(folder_.Path()), std::vector<std::string>{"t.png"});
            // Without the old tile back in place, the next round could pass on the file this one
            // stored.
            VelkoraTest::WriteFile(target_, kOldTile);
        }
    }
}

// In the off-grid case PNG sits at bytes 701 to 703 of the first chunk, and the second chunk
// begins 324 bytes into the marked part, where there is only filler.
TEST_F(InetBodyTest, RefusesABodyWithoutAMarkedChunk) {
    const struct {
        const char* Name;
        std::string Body;
    } kCases[] = {
        {"empty", ""},
        {"HTML only", Html(3000)},
        // The marker sits inside a chunk, not at its offsets 1..3.
        {"marker off the chunk grid", Html(700) + Marked(2000)},
        {"a last chunk too short for the marker", Html(1024) + "xPN"},
    };
    for (const auto& c : kCases) {
        for (const auto& pieces : kPieces) {
            SCOPED_TRACE(std::string(c.Name) + ", first piece " + std::to_string(pieces[0]));
            TStream stream(c.Body, pieces);
            EXPECT_FALSE(Store(stream));
            // The body is read to its end before it is refused, since a later chunk could still
            // carry the marker.
            EXPECT_EQ(stream.Delivered(), c.Body.size());
            ExpectUntouched();
        }
    }
}

// The mixed case has 2048 bytes of HTML and 2049 marked ones, 4097 in all. The part to be stored
// would fit, but the skipped bytes count as well.
TEST_F(InetBodyTest, TheCapCountsEveryByteAndStopsOneBytePastIt) {
    constexpr std::size_t kLimit = 4096;
    const struct {
        const char* Name;
        std::string Body;
        bool Endless;
        bool Stored;
    } kCases[] = {
        {"marked body of exactly the cap", Marked(kLimit), false, true},
        {"marked body one byte over", Marked(kLimit + 1), false, false},
        {"HTML before the marker counts too", Html(2048) + Marked(kLimit - 2047), false, false},
        {"unmarked body one byte over", Html(kLimit + 1), false, false},
        {"endless marked body", Marked(8), true, false},
        {"endless unmarked body", Html(8), true, false},
    };
    for (const auto& c : kCases) {
        for (const auto& pieces : kPieces) {
            SCOPED_TRACE(std::string(c.Name) + ", first piece " + std::to_string(pieces[0]));
            TStream stream(c.Body, pieces);
            if (c.Endless) stream.Endless();
            EXPECT_EQ(Store(stream, kLimit), c.Stored);
            if (c.Stored) {
                EXPECT_EQ(ReadFile(target_), c.Body);
                VelkoraTest::WriteFile(target_, kOldTile);
            } else {
                // One byte past the cap has to be read to tell a body of 4096 bytes from a longer
                // one. The endless streams would hand out more if asked, so this also bounds the
                // last read.
                EXPECT_EQ(stream.Delivered(), kLimit + 1);
                ExpectUntouched();
            }
        }
    }
}

TEST_F(InetBodyTest, TheTileCapIsSixteenMebibytes) {
    EXPECT_EQ(Tileosm::kMaxTileBytes, 16u * 1024 * 1024);
    TStream atCap(Marked(Tileosm::kMaxTileBytes), {1024});
    ASSERT_TRUE(Store(atCap));
    EXPECT_EQ(ReadFile(target_).value_or("").size(), Tileosm::kMaxTileBytes);

    VelkoraTest::WriteFile(target_, kOldTile);
    TStream endless(Marked(8), {1024});
    endless.Endless();
    EXPECT_FALSE(Store(endless));
    // 16777217 bytes, nearly all of them the zeros that follow the 8-byte signature.
    EXPECT_EQ(endless.Delivered(), Tileosm::kMaxTileBytes + 1);
    ExpectUntouched();
}

TEST_F(InetBodyTest, AFailedReadAfterTheMarkerLeavesNoFile) {
    const int before = VelkoraTest::OpenFdCount();
    int openWhenItFailed = 0;
    TStream stream(Marked(20000), {700});
    // By byte 5000 the first chunk has been accepted, so the failure comes in the middle of
    // storing. The count is taken inside the read, while the store still holds its file open.
    stream.FailAt(5000, [&] {
        openWhenItFailed = VelkoraTest::OpenFdCount();
        throw Platform::EInetError("cannot download 'x': connection reset");
    });

    EXPECT_FALSE(Store(stream));

    // The stored part was on its way into a file of its own.
    EXPECT_EQ(openWhenItFailed, before + 1);
    // The descriptor is closed on the failing path too.
    EXPECT_EQ(VelkoraTest::OpenFdCount(), before);
    ExpectUntouched();
}

TEST_F(InetBodyTest, OtherErrorsPassThroughAndStillRemoveTheTemporaryFile) {
    TStream stream(Marked(20000), {1024});
    // Only the outcome differs from a failed download: this exception reaches the caller instead
    // of becoming false, and the clean-up must happen while it passes.
    stream.FailAt(3000, [] { throw std::runtime_error("not a platform error"); });
    EXPECT_THROW(Store(stream), std::runtime_error);
    ExpectUntouched();
}

TEST_F(InetBodyTest, AFileThatCannotBeCreatedGivesFalse) {
    TStream stream(Marked(3000), {1024});
    // The body is a good one, so the false comes from the folder that does not exist.
    EXPECT_FALSE(Tileosm::StoreMarkedBody(std::ref(stream), folder_.File("missing/t.png")));
    ExpectUntouched();
}

TEST_F(InetBodyTest, TheReportSaysWhyNothingWasStored) {
    using Tileosm::TBodyStoreOutcome;
    const std::string missing = folder_.File("missing/t.png");
    const auto reset = [] { throw Platform::EInetError("cannot download 'x': connection reset"); };
    const struct {
        const char* Name;
        TStream Stream;
        std::string Target;
        TBodyStoreOutcome Outcome;
        std::string Reason;
    } kCases[] = {
        {"stored", TStream(Marked(3000), {700}), target_, TBodyStoreOutcome::Stored, ""},
        {"no marker", TStream(Html(3000), {700}), target_, TBodyStoreOutcome::NoMarker,
         "no 1024-byte chunk carries the PNG marker"},
        // The marker test comes first: an unmarked body never gets near the file.
        {"no marker, no folder", TStream(Html(3000), {700}), missing, TBodyStoreOutcome::NoMarker,
         "no 1024-byte chunk carries the PNG marker"},
        {"too large", TStream(Marked(5000), {700}), target_, TBodyStoreOutcome::TooLarge,
         "the body is longer than 4096 bytes"},
        {"read failed", TStream(Marked(3000), {700}).FailAt(2000, reset), target_,
         TBodyStoreOutcome::ReadFailed, "cannot download 'x': connection reset"},
        {"no folder", TStream(Marked(3000), {700}), missing, TBodyStoreOutcome::CannotStore,
         "cannot create tile file '" + missing + "': No such file or directory"},
    };
    // Copies each case, because reading changes the stream and the table is const.
    for (auto c : kCases) {
        SCOPED_TRACE(c.Name);
        const Tileosm::TBodyStoreResult r =
            Tileosm::StoreMarkedBodyReporting(std::ref(c.Stream), c.Target, 4096);
        EXPECT_EQ(r.Outcome, c.Outcome);
        EXPECT_EQ(r.Stored(), c.Outcome == TBodyStoreOutcome::Stored);
        EXPECT_EQ(r.Reason, c.Reason);
        // The cases aimed at the missing folder check target_ too: it must still hold the old
        // tile.
        EXPECT_EQ(ReadFile(target_), r.Stored() ? Marked(3000) : kOldTile);
        EXPECT_EQ(FileNames(folder_.Path()), std::vector<std::string>{"t.png"});
        VelkoraTest::WriteFile(target_, kOldTile);
    }
}

}  // namespace
