#include "app/BatchRender.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <future>
#include <memory>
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
#include "seams/Allocation.h"
#include "seams/FileRead.h"

namespace quellix {
namespace {

// One line on standard error, as every failure and --verbose say it; a
// message of ours ends without a full stop, as the rest of the line does.
void Report(std::string line) {
    if (!line.empty() && line.back() == '.') line.pop_back();
    std::fprintf(stderr, "quellix: %s\n", line.c_str());
    std::fflush(stderr);
}

// A picture read and prepared with its pattern, or why not.
struct ReadPicture {
    std::optional<PictureDocument::Prepared> prepared;
    std::string error;
    // What the read did with the file (a colour profile left out, colours
    // converted), said under --verbose.
    std::vector<std::string> notes;
};

// Reads `input` and prepares it as `document`'s next picture; `document` is
// not changed (and may be read by this, on another thread, meanwhile).
ReadPicture Read(const std::filesystem::path& input, const PreadvFunction& reader,
                 const PictureDocument& document) {
    ReadPicture read;
    PictureRead picture;
    if (input == kStandardStream) {
        // Only as far as the picture it announces can run: an endless
        // stream is refused, not read until memory runs out.
        picture = ReadPictureStream(STDIN_FILENO);
    } else {
        // Files have no driver's limit: any size that memory holds is rendered.
        picture = ReadPictureFile(input, reader);
    }
    if (!picture.Loaded()) {
        read.error = picture.message;
        return read;
    }
    read.notes = std::move(picture.notes);
    // Its pattern drawn as the window draws a new picture's, from the run's seeds.
    read.prepared =
        document.Prepare(std::make_shared<const Picture>(std::move(picture.picture)), input);
    if (!read.prepared) read.error = std::string(kOutOfMemoryMessage);
    return read;
}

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

    // The next picture is read while this one is rendered and written on every
    // core, when memory allows two at once. The document changes only between
    // those reads.
    auto readAhead = [&](std::size_t index) {
        return std::async(std::launch::async,
                          [&, index] { return Read(jobs[index].input, reader, document); });
    };
    std::optional<std::future<ReadPicture>> next;
    int status = EXIT_SUCCESS;
    for (std::size_t index = 0; index < jobs.size(); ++index) {
        const RenderJob& job = jobs[index];
        ReadPicture read;
        if (next) {
            read = next->get();
            next.reset();
        } else {
            read = Read(job.input, reader, document);
        }
        if (!read.prepared) {
            Report(DisplayName(job.input) + ": " + read.error);
            status = kFailureStatus;
            continue;
        }
        if (options.verbose) {
            for (const std::string& note : read.notes) Report(DisplayName(job.input) + ": " + note);
        }
        document.Commit(std::move(*read.prepared));
        const PictureToExport exported = document.Snapshot();
        // Only the snapshot holds the picture from here on: it goes with it.
        document.Close();
        if (exported.picture->Bytes() <= budget / 2 && index + 1 < jobs.size()) {
            try {
                next = readAhead(index + 1);
            } catch (const std::system_error&) {
                // No thread to be had: the next one is read in turn.
            }
        }
        if (const auto missing = MissingParentOf(job.output)) {
            Report(*missing);
            status = kFailureStatus;
            continue;
        }
        // An animation in stays an animation out.
        const std::unique_ptr<AnimationReader> animation =
            AnimationOfJob(exported, job, options, reader);
        if (options.frames || animation) {
            if (!RenderFramesOfJob(exported, job, options, animation.get(), Report)) {
                status = kFailureStatus;
            }
            continue;
        }
        const EncodeOptions encode = OptionsFor(exported, job.format, options.quality);
        const ExportOutcome outcome = ExportPicture(exported, job.output, job.format, encode);
        if (!outcome.written) {
            Report("cannot write " + DisplayName(job.output) + ": " + outcome.reason);
            status = kFailureStatus;
            continue;
        }
        if (options.verbose) {
            Report(DisplayName(job.output) + ": level " + std::to_string(exported.level) +
                   ", seed " + std::to_string(exported.table->seed));
        }
    }
    return status;
}

}  // namespace quellix
