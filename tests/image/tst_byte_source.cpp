// The piece reader every kind of picture is read through, over a file (through
// the read seam) and over the same bytes in memory: reads straight into many
// buffers come in pieces a system call can take, every byte in its place;
// progress counts each byte once, of the part a reader needs or of the whole
// file, bytes passed over included; a cancel, a read error and a file that
// shrank after it was opened each stop the reading before the next piece and
// are kept for the reader to tell.
#include <gtest/gtest.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "image/ByteSource.h"
#include "image/PictureFile.h"
#include "image/PictureMessages.h"
#include "seams/FileRead.h"
#include "support/BmpWriter.h"
#include "support/ReadGate.h"

namespace quellix::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Pattern(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return bytes;
}

// A source over `bytes`, in a file or in memory, alive with what it reads through.
class Source {
public:
    Source(const TempDir& dir, const Bytes& bytes, bool inFile, PictureReadObserver observer)
        : m_observer(std::move(observer)), m_reader(CurrentPreadv()) {
        if (inFile) {
            m_file.emplace(dir.Write("source", bytes));
            m_source.emplace(*m_file, m_reader, m_observer, std::span<const std::uint8_t>());
        } else {
            m_source.emplace(bytes, m_observer, 0);
        }
    }
    ByteSource& operator*() { return *m_source; }
    ByteSource* operator->() { return &*m_source; }

private:
    PictureReadObserver m_observer;
    PreadvFunction m_reader;
    std::optional<PictureFile> m_file;
    std::optional<ByteSource> m_source;
};

struct Call {
    int buffers;
    std::size_t bytes;
};

TEST(ByteSource, ReadsStraightIntoManyBuffersInPiecesASystemCallTakes) {
    const TempDir dir;
    const Bytes file = Pattern(std::size_t{3} << 19);  // 1.5 MiB
    constexpr std::size_t kFrom = 100;
    for (const bool inFile : {true, false}) {
        SCOPED_TRACE(inFile ? "file" : "memory");
        std::vector<Call> calls;
        const PreadStub stub([&](int fd, const iovec* iov, int count, std::uint64_t offset) {
            std::size_t bytes = 0;
            for (int i = 0; i < count; ++i) bytes += iov[i].iov_len;
            calls.push_back({count, bytes});
            return SystemPreadv(fd, iov, count, offset);
        });
        std::vector<std::uint64_t> seen;
        PictureReadObserver observer;
        observer.progress = [&](std::uint64_t done, std::uint64_t total) {
            EXPECT_EQ(total, file.size());
            seen.push_back(done);
        };
        Source source(dir, file, inFile, observer);

        // 5000 buffers of 1 to 7 bytes, some empty, then one for the rest:
        // more buffers than one call takes, and a buffer longer than a piece.
        Bytes into(file.size() - kFrom, 0);
        std::vector<iovec> buffers;
        std::size_t at = 0;
        for (std::size_t i = 0; i < 5000; ++i) {
            const std::size_t n = i % 8;
            buffers.push_back({into.data() + at, n});
            at += n;
        }
        buffers.push_back({into.data() + at, into.size() - at});
        ASSERT_TRUE(source->ReadInto(kFrom, buffers));
        EXPECT_TRUE(std::equal(into.begin(), into.end(), file.begin() + kFrom));

        ASSERT_FALSE(seen.empty());
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        EXPECT_EQ(seen.back(), into.size());
        for (std::size_t i = 1; i < seen.size(); ++i) {
            EXPECT_LE(seen[i] - seen[i - 1], ByteSource::kPieceBytes);
        }
        if (inFile) {
            EXPECT_EQ(calls.size(), seen.size()) << "one call a piece";
            for (const Call& call : calls) {
                EXPECT_LE(call.buffers, 1024);
                EXPECT_LE(call.bytes, ByteSource::kPieceBytes);
            }
        } else {
            EXPECT_TRUE(calls.empty());
        }
    }
}

TEST(ByteSource, ProgressCountsThePartAReaderNeedsOrTheFileWithWhatItPassesOver) {
    const TempDir dir;
    const Bytes file = Pattern(std::size_t{1} << 20);
    for (const bool inFile : {true, false}) {
        SCOPED_TRACE(inFile ? "file" : "memory");
        std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
        PictureReadObserver observer;
        observer.progress = [&](std::uint64_t done, std::uint64_t total) {
            seen.emplace_back(done, total);
        };

        // A part out of order, as a BMP stored top-down reads its rows.
        Source part(dir, file, inFile, observer);
        part->CountProgressOf(300'000);
        Bytes into(150'000);
        const iovec second{into.data(), into.size()};
        ASSERT_TRUE(part->ReadInto(400'000, std::span(&second, 1)));
        ASSERT_TRUE(part->ReadInto(250'000, std::span(&second, 1)));
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().first, 300'000u);
        EXPECT_EQ(seen.back().second, 300'000u);
        const std::size_t told = seen.size();
        part->Finish();
        EXPECT_EQ(seen.size(), told) << "the part was all read already";

        // The whole file, a piece, bytes passed over, the next piece: as far
        // as the reading has come; Finish tells the end.
        seen.clear();
        Source whole(dir, file, inFile, observer);
        const std::uint64_t piece = whole->PieceAt(0).size();
        whole->Skip(1000);
        EXPECT_EQ(seen.size(), 1u) << "passing over is told with the next piece";
        whole->PieceAt(piece + 1000);
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen.back().first, std::min<std::uint64_t>(2 * piece + 1000, file.size()));
        whole->Finish();
        EXPECT_EQ(seen.back().first, file.size());
        EXPECT_EQ(seen.back().second, file.size());
    }
}

TEST(ByteSource, ACancelAReadErrorOrAShrunkFileStopsTheReadingAndIsKeptForTheReader) {
    const TempDir dir;
    const Bytes file = Pattern(std::size_t{1} << 20);
    const std::uint64_t piece = ByteSource::kPieceBytes;
    enum class Stop { kCancel, kError, kShrink };
    struct Case {
        const char* name;
        Stop stop;
        PictureRead::Outcome outcome;
        std::string message;
        int calls;  // to the read seam
    };
    const std::string otherwise = "the reader's own words";
    for (const Case& c : {Case{"cancelled after the first piece", Stop::kCancel,
                               PictureRead::Outcome::kCancelled, "", 1},
                          Case{"error in the second piece", Stop::kError,
                               PictureRead::Outcome::kRefused, CannotReadMessage(EIO), 2},
                          // The second piece: the half that is left, then the end of the file.
                          Case{"shrunk after the open", Stop::kShrink,
                               PictureRead::Outcome::kRefused, otherwise, 3}}) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        bool stopped = false;
        int callsAfterStop = 0;
        const PreadStub stub([&](int fd, const iovec* iov, int count, std::uint64_t offset) {
            ++calls;
            if (stopped) ++callsAfterStop;
            if (c.stop == Stop::kError && offset >= piece) {
                stopped = true;
                errno = EIO;
                return ssize_t{-1};
            }
            return SystemPreadv(fd, iov, count, offset);
        });
        PictureReadObserver observer;
        observer.progress = [&](std::uint64_t done, std::uint64_t) {
            if (c.stop == Stop::kCancel && done >= piece) stopped = true;
        };
        observer.cancelled = [&] { return c.stop == Stop::kCancel && stopped; };
        Source source(dir, file, true, observer);
        if (c.stop == Stop::kShrink) {
            ASSERT_EQ(::truncate((dir.path() / "source").c_str(), 3 * piece / 2), 0);
        }

        Bytes into(file.size());
        const iovec all{into.data(), into.size()};
        EXPECT_FALSE(source->ReadInto(0, std::span(&all, 1)));
        EXPECT_EQ(source->ReachedEnd(), c.stop == Stop::kShrink);
        const PictureRead refusal = SourceRefusal(*source, otherwise);
        EXPECT_EQ(refusal.outcome, c.outcome);
        EXPECT_EQ(refusal.message, c.message);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(callsAfterStop, 0);
    }
}

}  // namespace
}  // namespace quellix::test
