// The export path when nobody reads its output any more: a pipe on standard
// output whose reader went away, at the start or part way. Every kind stops
// making rows there and says "Broken pipe", whether it hands its bytes over
// as it goes (PNG, BMP, JPEG) or only once the picture is encoded (WebP,
// TIFF).
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "app/PictureExport.h"
#include "app/StartOptions.h"
#include "support/RandomPictures.h"

namespace quellix::test {
namespace {

// Standard output is a pipe for as long as this lives; its reader takes and
// drops the bytes until told to go, then closes its end.
class PipedStandardOutput {
public:
    PipedStandardOutput() {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
        m_saved = ::dup(STDOUT_FILENO);
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[1]);
        m_reader = std::thread([this, fd = fds[0]] {
            char buffer[65536];
            pollfd watched{fd, POLLIN, 0};
            while (!m_gone) {
                if (::poll(&watched, 1, 10) > 0 && ::read(fd, buffer, sizeof buffer) <= 0) break;
            }
            ::close(fd);
        });
    }
    ~PipedStandardOutput() {
        Go();
        AwaitGone();
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
    }
    PipedStandardOutput(const PipedStandardOutput&) = delete;
    PipedStandardOutput& operator=(const PipedStandardOutput&) = delete;

    // The reader stops reading and closes the pipe.
    void Go() { m_gone = true; }
    void AwaitGone() {
        if (m_reader.joinable()) m_reader.join();
    }

private:
    int m_saved = -1;
    std::atomic<bool> m_gone{false};
    std::thread m_reader;
};

TEST(ExportToAGoneReader, EveryKindStopsMakingRowsAndSaysBrokenPipe) {
    // The program ignores SIGPIPE, so that a write says why it failed.
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);

    constexpr std::int32_t kWidth = 600;
    constexpr std::int32_t kHeight = 6000;
    const PictureToExport exported{
        std::make_shared<const Picture>(RandomPicture(kWidth, kHeight, PixelLayout::Bgr24, 3)),
        DrawRandomTableFor(kWidth, kHeight, 5), 40};
    ASSERT_TRUE(exported.Valid());

    struct Case {
        PictureFormat format;
        const char* name;
    };
    const Case kinds[] = {{PictureFormat::Png, "PNG"},
                          {PictureFormat::Bmp, "BMP"},
                          {PictureFormat::Jpeg, "JPEG"},
                          {PictureFormat::Webp, "WebP"},
                          {PictureFormat::Tiff, "TIFF"}};
    // Gone before the first byte, and gone once a tenth of the rows are made.
    for (const std::uint64_t goneAt : {std::uint64_t{0}, std::uint64_t{kHeight / 10}}) {
        for (const Case& kind : kinds) {
            SCOPED_TRACE(std::string(kind.name) + ", reader gone after " + std::to_string(goneAt) +
                         " rows");
            auto output = std::make_unique<PipedStandardOutput>();
            if (goneAt == 0) {
                output->Go();
                output->AwaitGone();
            }
            std::atomic<std::uint64_t> made{0};
            // The reader is gone before the next row is made: the rows made
            // after it do not depend on how soon its thread runs.
            std::once_flag gone;
            const WorkProgress progress{[&](std::uint64_t done, std::uint64_t) {
                                            made = std::max<std::uint64_t>(made, done);
                                            if (done < goneAt) return;
                                            std::call_once(gone, [&] {
                                                output->Go();
                                                output->AwaitGone();
                                            });
                                        },
                                        {}};
            EncodeOptions options = OptionsFor(exported, kind.format, std::nullopt);
            // Two workers: the bands made ahead of the encoder stay few.
            options.threads = 2;
            const ExportOutcome outcome =
                ExportPicture(exported, kStandardStream, kind.format, options, &progress);
            output.reset();
            EXPECT_FALSE(outcome.written);
            EXPECT_EQ(outcome.reason, "Broken pipe");
            EXPECT_LT(made.load(), static_cast<std::uint64_t>(kHeight) / 2)
                << "rows made after the reader had gone";
        }
    }
    ::sigaction(SIGPIPE, &previous, nullptr);
}

}  // namespace
}  // namespace quellix::test
