// A picture file read row by row: its header first (size, layout, opacity,
// colour profile, kind), then its rows in the order the file holds them, so
// that what is done with them (displacing, encoding) can start before the
// last row is read and never needs the whole picture at once. Every kind's
// reader is one; a kind that cannot give rows as it decodes (an interlaced
// PNG, a progressive JPEG, a photo that must be turned a quarter round)
// reads the whole picture when it is opened and hands it over instead.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "image/Picture.h"
#include "image/PictureRead.h"

namespace quellix {

// What a picture is before its rows: all of Picture but the rows.
struct PictureHeader {
    std::int32_t width = 0;
    std::int32_t height = 0;
    PixelLayout layout = PixelLayout::Bgr24;
    bool opaque = true;
    PictureKind kind = PictureKind::Bmp;
    bool lossy = false;
    std::vector<std::uint8_t> iccProfile;
    ColourChunks colourChunks;

    std::size_t Stride() const { return RowStride(layout, width); }
};

// Rows that lie one after another in memory, a stride apart: row i at
// first + i * stride, or for a run that goes backwards at first - i * stride.
struct RowRun {
    std::uint8_t* first = nullptr;
    std::size_t count = 0;
    bool backwards = false;
};

class RowReader {
public:
    virtual ~RowReader() = default;

    const PictureHeader& Header() const { return m_header; }

    // The order ReadNext gives rows in, upright.
    virtual RowOrder Order() const = 0;
    // Whether ReadAt serves: a file whose rows lie at known places.
    virtual bool ReadsAnyRow() const { return false; }

    // The next rows.count rows in Order() into the run, Header().Stride()
    // bytes apart (Bgr24 padding as the file holds it). False when they
    // cannot be had: Failure() says why, and no row is read again.
    virtual bool ReadNext(RowRun rows) = 0;
    // Rows y, y + 1, ... counted from the bottom into the run, for a reader
    // that ReadsAnyRow(); false otherwise.
    virtual bool ReadAt(std::int32_t y, RowRun rows);

    // A reader that read its whole picture when it was opened hands it over
    // here, once (ReadNext is then not used); null from one that reads rows.
    virtual std::unique_ptr<Picture> TakePicture() { return nullptr; }

    // Why a read failed: refused in the user's words, or cancelled.
    virtual PictureRead Failure() const = 0;

protected:
    PictureHeader m_header;
};

// A reader's failure part way, kept: every read after it fails too, and
// Failure() gives its outcome and words.
class StickyFailure {
public:
    bool Failed() const { return m_failed; }
    // False, so that a read can return it.
    bool Fail(PictureRead failure) {
        m_failed = true;
        m_failure = std::move(failure);
        return false;
    }
    PictureRead Failure() const {
        PictureRead failure;
        failure.outcome = m_failure.outcome;
        failure.message = m_failure.message;
        return failure;
    }

private:
    bool m_failed = false;
    PictureRead m_failure;
};

// A picture with the header's size and layout and no rows yet.
Picture PictureOf(const PictureHeader& header);
// A picture's header.
PictureHeader HeaderOf(const Picture& picture);

// Every row of `reader`, upright, in a picture of its own (or the one it
// read whole): what loading a picture for the window is. Out of memory when
// the rows cannot be allocated.
PictureRead ReadWholePicture(RowReader& reader);

// A file opened for reading row by row, or why it cannot be.
struct OpenedPicture {
    std::unique_ptr<RowReader> reader;
    PictureRead refusal;  // when there is no reader: refused or cancelled
    // What the read does with the file (PictureRead::notes).
    std::vector<std::string> notes;

    bool Opened() const { return reader != nullptr; }
};

// A picture its kind's reader read whole (a kind, or a file, that cannot
// give rows as it decodes), opened as a reader that hands it over; the
// refusal when it was not read.
OpenedPicture OpenedWhole(PictureRead read);

}  // namespace quellix
