// The rows of a picture where a consumer reads them in place while it moves
// through the picture in one order (the encoder's): every row of a picture
// in memory, or the rows a RowReader yields, read when they are first
// wanted and let go once the consumer has moved past them. Only the rows
// between those still in use and those just read are held, in blocks of a
// quarter of a mebibyte that are used again as the window slides.
//
// Rows stream when the reader gives them in the consumer's order, or can
// read any row (a BMP file); otherwise, and for a reader that read its
// picture whole, the whole picture is read at the first Acquire and the
// consumer reads it in place all the same.
//
// Several threads may acquire rows at once (the encoder's band workers):
// whichever needs rows that are not in yet reads them, one thread at a
// time, while the others go on with rows already in or wait for theirs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "image/Picture.h"
#include "image/PictureRead.h"
#include "image/RowReader.h"

namespace quellix {

class RowWindow {
public:
    // Every row of `picture`, in place; nothing is read. It must outlive the window.
    explicit RowWindow(const Picture& picture);
    // The same for a picture the window shares.
    explicit RowWindow(std::shared_ptr<const Picture> picture);
    // The rows of `reader`, wanted in `order`.
    RowWindow(std::unique_ptr<RowReader> reader, RowOrder order);
    ~RowWindow();
    RowWindow(const RowWindow&) = delete;
    RowWindow& operator=(const RowWindow&) = delete;

    const PictureHeader& Header() const { return m_header; }
    std::int32_t Width() const { return m_header.width; }
    std::int32_t Height() const { return m_header.height; }
    // Whether rows are read as they are wanted rather than whole.
    bool Streams() const { return m_streams; }

    // Once read, the top `rows` rows stay for the whole run (the bottom
    // rows' lookups that wrap read them). Before the first Acquire.
    void KeepTopRows(std::int32_t rows);

    // Rows lo .. hi (counted from the bottom, inside the picture) are in once
    // this answers true: read now by this thread, or waited for while
    // another reads them. False once a read failed (Failure() says why), or
    // when some of them were let go already.
    bool Acquire(std::int32_t lo, std::int32_t hi);
    // Row y, from an Acquire that holds it until it is let go.
    const std::uint8_t* Row(std::int32_t y) const {
        if (m_whole) return m_whole->Row(y);
        const std::size_t at = StreamIndex(y);
        return m_blocks[at / m_blockRows].get() + at % m_blockRows * m_stride;
    }
    // The consumer has moved past every row before `y` in its order (above
    // it for TopDown): they are let go, but the kept ones.
    void LetGoBefore(std::int32_t y);

    // Whether a read failed, and why.
    bool Failed() const;
    PictureRead Failure() const;
    // The most bytes of rows the window has held at once (a whole picture
    // counts whole, one in memory not at all).
    std::size_t PeakBytes() const;

private:
    // Where a row is in the consumer's order.
    std::size_t StreamIndex(std::int32_t y) const {
        const auto row = static_cast<std::size_t>(y);
        return m_order == RowOrder::TopDown ? m_height - 1 - row : row;
    }
    bool Kept(std::size_t at) const {
        return m_order == RowOrder::TopDown ? at < m_kept : at >= m_height - m_kept;
    }
    // What the next read should be for rows up to `need` in the consumer's
    // order; false when those are all in. Under the lock.
    struct Plan {
        bool kept = false;  // the kept rows at the end, read ahead of the rest
        std::size_t from = 0;
        std::size_t to = 0;  // one past the last row
    };
    bool Missing(std::size_t first, std::size_t last, Plan& plan) const;
    // Reads what `plan` says, as the one thread reading; takes the lock
    // while it gets blocks, and hands it back.
    bool ReadPlanned(const Plan& plan, std::unique_lock<std::mutex>& lock);
    bool ReadRun(std::size_t from, std::size_t count);
    bool TakeBlocks(std::size_t from, std::size_t to);
    void ReadWhole(std::unique_lock<std::mutex>& lock);
    void Fail(PictureRead failure);

    PictureHeader m_header;
    RowOrder m_order = RowOrder::TopDown;
    std::size_t m_height = 0;
    std::size_t m_stride = 0;
    std::unique_ptr<RowReader> m_reader;
    bool m_streams = false;
    bool m_direct = false;  // the reader's own order is the consumer's

    // Whole: the picture, in memory from the start or read at once.
    std::shared_ptr<const Picture> m_whole;
    std::size_t m_wholeBytes = 0;      // of a picture read whole
    std::atomic<bool> m_ready{false};  // every row is in: m_whole is set

    // Streaming: rows in the consumer's order, m_blockRows to a block.
    std::size_t m_blockRows = 1;
    std::vector<PixelBuffer> m_blocks;  // by block; empty while not held
    std::vector<PixelBuffer> m_spare;   // let go, ready for the next rows
    std::size_t m_held = 0;             // blocks held, spare ones included
    std::size_t m_peakHeld = 0;
    std::size_t m_kept = 0;     // the kept rows
    bool m_keptRead = false;    // for BottomUp, whose kept rows come last
    std::size_t m_readTo = 0;   // rows 0 .. m_readTo - 1 of the rest are read
    std::size_t m_letGoTo = 0;  // rows before this are let go, but kept ones

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_reading = false;
    bool m_failed = false;
    PictureRead m_failure;
};

}  // namespace quellix
