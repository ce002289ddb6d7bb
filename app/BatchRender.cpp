#include "app/BatchRender.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/BatchFrames.h"
#include "app/CommandLine.h"
#include "app/DisplayName.h"
#include "app/PictureExport.h"
#include "document/PictureDocument.h"
#include "image/PictureMessages.h"
#include "image/PictureReader.h"
#include "image/RowWindow.h"
#include "seams/Allocation.h"
#include "seams/FileRead.h"
#include "seams/WorkerPool.h"

namespace quellix {
namespace {

// One line on standard error, as every failure and --verbose say it; a
// message of ours ends without a full stop, as the rest of the line does.
void Report(std::string line) {
    if (!line.empty() && line.back() == '.') line.pop_back();
    std::fprintf(stderr, "quellix: %s\n", line.c_str());
    std::fflush(stderr);
}

// A picture opened and prepared with its pattern, its rows to be read while
// it is written (or, for a kind read whole, read already); or why not.
struct OpenedJob {
    std::unique_ptr<RowWindow> rows;
    std::optional<PictureDocument::Prepared> prepared;
    std::string error;
    // What the read did with the file (a colour profile left out, colours
    // converted), said under --verbose.
    std::vector<std::string> notes;
    // Read whole, to be rendered as frames (BatchFrames): under --frames,
    // or as the frames of `animation`, an animation that stays one.
    bool frames = false;
    std::unique_ptr<AnimationReader> animation;
};

// Opens `job`'s input and prepares it as `document`'s next picture;
// `document` is not changed (and may be read by this, on another thread,
// meanwhile).
OpenedJob Open(const RenderJob& job, const RenderOptions& options, const PreadvFunction& reader,
               const PictureDocument& document) {
    OpenedJob opened;
    OpenedPicture picture;
    if (job.input == kStandardStream) {
        // Only as far as the picture it announces can run: an endless
        // stream is refused, not read until memory runs out.
        picture = OpenPictureStream(STDIN_FILENO);
    } else {
        // Files have no driver's limit: any size that memory holds is rendered.
        picture = OpenPictureFile(job.input, reader);
    }
    if (!picture.Opened()) {
        opened.error = picture.refusal.message;
        return opened;
    }
    opened.notes = std::move(picture.notes);
    // Its pattern drawn as the window draws a new picture's, from the run's seeds.
    const PictureHeader& header = picture.reader->Header();
    opened.animation = AnimationOfJob(header.kind, job, options, reader);
    if (options.frames || opened.animation) {
        // Frames are all made from the one picture: it is read whole.
        PictureRead whole = ReadWholePicture(*picture.reader);
        if (!whole.Loaded()) {
            opened.error = whole.message;
            return opened;
        }
        auto shared = std::make_shared<const Picture>(std::move(whole.picture));
        opened.prepared = document.Prepare(shared, job.input);
        opened.rows = std::make_unique<RowWindow>(std::move(shared));
        opened.frames = true;
    } else {
        opened.prepared = document.PrepareFor(header.width, header.height, job.input);
        opened.rows =
            std::make_unique<RowWindow>(std::move(picture.reader), EncodedOrder(job.format));
    }
    if (!opened.prepared) {
        opened.error = std::string(kOutOfMemoryMessage);
        opened.rows.reset();
    }
    return opened;
}

OpenedJob OpenCatching(const RenderJob& job, const RenderOptions& options,
                       const PreadvFunction& reader, const PictureDocument& document) {
    try {
        return Open(job, options, reader, document);
    } catch (const std::bad_alloc&) {
        OpenedJob refused;
        refused.error = std::string(kOutOfMemoryMessage);
        return refused;
    }
}

// Work begun on a worker of the pool (the next picture's opening, a
// picture's export), taken once done; waited for before it goes, whatever
// happens meanwhile, since it uses the run's state.
template <class Result>
class WorkAhead {
public:
    WorkAhead() = default;
    ~WorkAhead() {
        if (m_state) Take();
    }
    WorkAhead(const WorkAhead&) = delete;
    WorkAhead& operator=(const WorkAhead&) = delete;

    // False when no worker takes it: the caller does it in turn then.
    bool Start(std::function<Result()> work) {
        m_state = std::make_shared<State>();
        const bool posted = WorkerPool::Shared().Post([state = m_state, work = std::move(work)] {
            Result result = work();
            const std::lock_guard lock(state->mutex);
            state->result.emplace(std::move(result));
            state->done.notify_all();
        });
        if (!posted) m_state.reset();
        return posted;
    }
    bool Started() const { return m_state != nullptr; }
    Result Take() {
        std::unique_lock lock(m_state->mutex);
        m_state->done.wait(lock, [&] { return m_state->result.has_value(); });
        Result result = std::move(*m_state->result);
        lock.unlock();
        m_state.reset();
        return result;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<Result> result;
    };
    std::shared_ptr<State> m_state;
};

// A picture being written: its export runs on a worker of the pool while
// the next picture is opened and begun beside it.
struct Writing {
    const RenderJob* job = nullptr;
    PictureToExport exported;
    std::unique_ptr<RowWindow> rows;
    EncodeOptions encode;
    WorkAhead<ExportOutcome> running;
    ExportOutcome outcome;  // when it ran on the calling thread

    ExportOutcome Run() const {
        return ExportRows(*rows, exported, job->output, job->format, encode);
    }
    ExportOutcome Outcome() { return running.Started() ? running.Take() : outcome; }
};

// The bytes of a picture its window holds whole (a picture read as it is
// written holds a few bands).
std::uint64_t HeldBytes(const RowWindow& rows) { return rows.Streams() ? 0 : rows.PeakBytes(); }

// How many bytes of read pictures the run may hold at once: a quarter of the
// smaller of the machine's memory and the process's address-space limit.
std::uint64_t MemoryBudget() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    std::uint64_t memory = pages > 0 && pageSize > 0 ? static_cast<std::uint64_t>(pages) *
                                                           static_cast<std::uint64_t>(pageSize)
                                                     : std::uint64_t{1} << 32;
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        memory = std::min<std::uint64_t>(memory, limit.rlim_cur);
    }
    return memory / 4;
}

// A folder that cannot hold the output is one failure, found before
// anything is read; a missing one is made, as mkdir -p makes it.
std::optional<std::string> PrepareOutputDirectory(const std::filesystem::path& directory) {
    if (directory.empty()) return std::nullopt;
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) {
        return "cannot make the directory " + DisplayName(directory) + ": " + error.message();
    }
    if (!std::filesystem::is_directory(directory, error)) {
        return DisplayName(directory) + ": not a directory that files can be written to";
    }
    return std::nullopt;
}

// What an input or output is on the disk: its device and inode, or its
// resolved name while it does not exist. Standard input and output count
// only when they are regular files (a pipe is no one's file).
struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::filesystem::path name;

    bool operator==(const FileIdentity& other) const {
        if (exists != other.exists) return false;
        if (exists) return device == other.device && inode == other.inode;
        return !name.empty() && name == other.name;
    }
};

FileIdentity IdentityOf(const std::filesystem::path& file, int standardStream) {
    FileIdentity identity;
    struct stat st {};
    if (file == kStandardStream) {
        if (::fstat(standardStream, &st) == 0 && S_ISREG(st.st_mode)) {
            identity = {true, st.st_dev, st.st_ino, {}};
        }
        return identity;
    }
    if (::stat(file.c_str(), &st) == 0) return {true, st.st_dev, st.st_ino, {}};
    std::error_code error;
    identity.name = std::filesystem::weakly_canonical(std::filesystem::absolute(file), error);
    if (error) identity.name.clear();
    return identity;
}

// An output that is one of the inputs would replace the picture it is made
// from (a hard link or a symbolic link to it is the same file): refused,
// each one in a line, before anything is read or written, as cp refuses.
std::vector<std::string> OutputsThatAreInputs(const std::vector<RenderJob>& jobs) {
    std::vector<FileIdentity> inputs;
    for (const RenderJob& job : jobs) inputs.push_back(IdentityOf(job.input, STDIN_FILENO));
    std::vector<std::string> refusals;
    for (const RenderJob& job : jobs) {
        std::vector<std::filesystem::path> outputs = job.frameFiles;
        if (outputs.empty()) outputs.push_back(job.output);
        for (const std::filesystem::path& written : outputs) {
            const FileIdentity output = IdentityOf(written, STDOUT_FILENO);
            for (std::size_t i = 0; i < jobs.size(); ++i) {
                if (!(output == inputs[i])) continue;
                refusals.push_back("cannot write " + DisplayName(written) +
                                   ": it is the same file as the picture " +
                                   DisplayName(jobs[i].input));
                break;
            }
        }
    }
    return refusals;
}

// Picture bytes on a terminal are of no use and may upset it, and a
// terminal as standard input would wait for an end that a picture never
// has: both refused at once, as gzip refuses them.
std::optional<std::string> TerminalInTheWay(const std::vector<RenderJob>& jobs) {
    for (const RenderJob& job : jobs) {
        if (job.output == kStandardStream && ::isatty(STDOUT_FILENO)) {
            return std::string(kTerminalOutputRefusal);
        }
        if (job.input == kStandardStream && ::isatty(STDIN_FILENO)) {
            return std::string(kTerminalInputRefusal);
        }
    }
    return std::nullopt;
}

std::optional<std::string> MissingParentOf(const std::filesystem::path& output) {
    const std::filesystem::path parent = output.parent_path();
    if (output == kStandardStream || parent.empty()) return std::nullopt;
    std::error_code error;
    if (std::filesystem::is_directory(parent, error)) return std::nullopt;
    return DisplayName(parent) + ": not a directory that files can be written to";
}

}  // namespace

int RenderFiles(const RenderOptions& options) {
    if (const auto terminal = TerminalInTheWay(options.jobs)) {
        Report(*terminal);
        return kFailureStatus;
    }
    if (const auto refusals = OutputsThatAreInputs(options.jobs); !refusals.empty()) {
        for (const std::string& refusal : refusals) Report(refusal);
        return kFailureStatus;
    }
    if (const auto failure = PrepareOutputDirectory(options.outputDirectory)) {
        Report(*failure);
        return kFailureStatus;
    }
    // A reader that has gone away is said in words, not by the signal.
    std::signal(SIGPIPE, SIG_IGN);

    const std::vector<RenderJob>& jobs = options.jobs;
    const PreadvFunction reader = CurrentPreadv();
    PictureDocument document(options.pattern.seed);
    document.SetLevel(options.pattern.level);
    document.SetEdgeMode(options.pattern.edges);
    const std::uint64_t budget = MemoryBudget();

    // The next picture is opened (for a kind read whole, read) while this
    // one is written on every core, and written beside the end of this one,
    // when memory allows two pictures at once: the stages of neither keep
    // every core busy to their last band. The document changes only between
    // those opens; each picture's outcome is said in the order of the files.
    WorkAhead<OpenedJob> next;
    std::unique_ptr<Writing> writing;
    int status = EXIT_SUCCESS;
    const auto settle = [&] {
        if (!writing) return;
        const ExportOutcome outcome = writing->Outcome();
        const RenderJob& job = *writing->job;
        if (!outcome.written) {
            Report((outcome.unreadable ? DisplayName(job.input)
                                       : "cannot write " + DisplayName(job.output)) +
                   ": " + outcome.reason);
            status = kFailureStatus;
        } else if (options.verbose) {
            Report(DisplayName(job.output) + ": level " + std::to_string(writing->exported.level) +
                   ", seed " + std::to_string(writing->exported.table->seed));
        }
        writing.reset();
    };
    for (std::size_t index = 0; index < jobs.size(); ++index) {
        const RenderJob& job = jobs[index];
        OpenedJob opened =
            next.Started() ? next.Take() : OpenCatching(job, options, reader, document);
        if (!opened.prepared) {
            settle();
            Report(DisplayName(job.input) + ": " + opened.error);
            status = kFailureStatus;
            continue;
        }
        // What the read did with the file is said after the picture before.
        const auto tellNotes = [&] {
            if (!options.verbose) return;
            for (const std::string& note : opened.notes)
                Report(DisplayName(job.input) + ": " + note);
        };
        document.Commit(std::move(*opened.prepared));
        auto current = std::make_unique<Writing>();
        current->job = &job;
        current->exported = document.Snapshot();
        // The rows are the window's alone: the document keeps the pattern's seeds.
        document.Close();
        if (const auto missing = MissingParentOf(job.output)) {
            settle();
            tellNotes();
            Report(*missing);
            status = kFailureStatus;
            continue;
        }
        if (opened.frames) {
            // Frames are rendered one after another, each on every core.
            settle();
            tellNotes();
            if (!RenderFramesOfJob(current->exported, job, options, opened.animation.get(),
                                   Report)) {
                status = kFailureStatus;
            }
            continue;
        }
        current->encode =
            OptionsFor(current->exported, opened.rows->Header(), job.format, options.quality);
        current->rows = std::move(opened.rows);
        if (writing && HeldBytes(*writing->rows) + HeldBytes(*current->rows) > budget) settle();
        Writing& begun = *current;
        if (!begun.running.Start([&begun] { return begun.Run(); })) begun.outcome = begun.Run();
        settle();
        tellNotes();
        writing = std::move(current);
        if (HeldBytes(*writing->rows) <= budget / 2 && index + 1 < jobs.size()) {
            next.Start(
                [&, index] { return OpenCatching(jobs[index + 1], options, reader, document); });
        }
    }
    settle();
    return status;
}

}  // namespace quellix
