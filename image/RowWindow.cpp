/*
 * Serves a picture's rows by number, either from a whole picture in memory or from blocks filled
 * from a reader as rows are asked for. Acquire turns the wanted rows into stream positions,
 * Missing plans the next run, and ReadPlanned takes blocks and fills them with the lock released;
 * LetGoBefore hands passed blocks back for reuse. The mutex guards the progress counters and block
 * lists, and m_reading keeps the reader to one thread. KeepTopRows must come before the first
 * Acquire, and Row is valid only after an Acquire that returned true.
 */
#include "image/RowWindow.h"

#include <algorithm>
#include <new>
#include <utility>

#include "image/PictureMessages.h"
#include "seams/Allocation.h"

namespace quellix {
namespace {

// Rows are held in blocks of about this many bytes: a read large enough to
// cost little beside its bytes, small enough that the rows held stay close
// to the rows in use.
constexpr std::size_t kBlockBytes = std::size_t{256} << 10;

}  // namespace

// The aliasing constructor over an empty shared_ptr gives a pointer that owns nothing: the picture
// is never deleted here, yet m_whole still tests as set.
RowWindow::RowWindow(const Picture& picture)
    : RowWindow(std::shared_ptr<const Picture>(std::shared_ptr<const Picture>(), &picture)) {}

// Members are initialised in declaration order, and m_whole is declared after the header, height
// and stride, so `picture` is moved from only once they have been read.
RowWindow::RowWindow(std::shared_ptr<const Picture> picture)
    : m_header(HeaderOf(*picture)),
      m_height(static_cast<std::size_t>(std::max(picture->height, 0))),
      m_stride(picture->Stride()),
      m_whole(std::move(picture)) {
    m_ready = true;
}

RowWindow::RowWindow(std::unique_ptr<RowReader> reader, RowOrder order)
    : m_header(reader->Header()),
      m_order(order),
      m_height(static_cast<std::size_t>(std::max(m_header.height, 0))),
      m_stride(m_header.Stride()) {
    // A picture handed over here leaves m_reader null and m_streams false; m_ready makes Acquire
    // answer before it would need either.
    if (std::unique_ptr<Picture> whole = reader->TakePicture()) {
        m_wholeBytes = whole->Bytes();
        m_whole = std::move(whole);
        m_ready = true;
        return;
    }
    m_direct = reader->Order() == order;
    m_streams = m_direct || reader->ReadsAnyRow();
    m_reader = std::move(reader);
    if (m_streams && m_height > 0) {
        // With a stride of 4000 bytes and 1000 rows, 262144 / 4000 gives 65 rows a block and 16
        // blocks, the last holding 25 rows. A row longer than a block's target still gets a block
        // of its own.
        m_blockRows = std::clamp<std::size_t>(kBlockBytes / m_stride, 1, m_height);
        m_blocks.resize((m_height + m_blockRows - 1) / m_blockRows);
        // A buffer is in m_blocks or m_spare, never both, so this capacity is enough for
        // LetGoBefore to push without allocating.
        m_spare.reserve(m_blocks.size());
    }
}

RowWindow::~RowWindow() = default;

void RowWindow::KeepTopRows(std::int32_t rows) {
    const std::lock_guard lock(m_mutex);
    m_kept = std::min(static_cast<std::size_t>(std::max(rows, 0)), m_height);
    // Bottom-up, the top rows come last: a reader that cannot read them
    // first is read whole.
    if (m_streams && m_kept > 0 && m_order == RowOrder::BottomUp && !m_reader->ReadsAnyRow()) {
        m_streams = false;
    }
}

void RowWindow::Fail(PictureRead failure) {
    // The first failure stays; later ones are dropped. Called with the lock held.
    if (m_failed) return;
    m_failed = true;
    m_failure = std::move(failure);
}

bool RowWindow::Missing(std::size_t first, std::size_t last, Plan& plan) const {
    const bool bottomUp = m_order == RowOrder::BottomUp;
    // Bottom-up, the kept rows are read apart from the rest, which ends there.
    const std::size_t restEnd = bottomUp ? m_height - m_kept : m_height;
    // Bottom-up with 1000 rows and 8 kept, a request reaching row 995 first plans rows 992 to 999;
    // Acquire then asks again for whatever is missing below 992.
    if (bottomUp && m_kept > 0 && !m_keptRead && last >= restEnd) {
        plan = {true, restEnd, m_height};
        return true;
    }
    const std::size_t lastOfRest = std::min(last, restEnd == 0 ? 0 : restEnd - 1);
    // When `first` is past the rest, only kept rows were wanted, and those are in by now.
    if (restEnd == 0 || first > lastOfRest || lastOfRest < m_readTo) return false;
    // On to the end of the block that holds the last row wanted.
    const std::size_t to = (std::max(lastOfRest, m_readTo) / m_blockRows + 1) * m_blockRows;
    plan = {false, m_readTo, std::min(to, restEnd)};
    return true;
}

// The range must not be empty, since `to - 1` would wrap. A block can be held already when kept
// rows and the rest share it. Runs under the lock because LetGoBefore changes the same lists.
bool RowWindow::TakeBlocks(std::size_t from, std::size_t to) {
    for (std::size_t block = from / m_blockRows; block <= (to - 1) / m_blockRows; ++block) {
        if (m_blocks[block]) continue;
        if (!m_spare.empty()) {
            m_blocks[block] = std::move(m_spare.back());
            m_spare.pop_back();
            continue;
        }
        m_blocks[block] = TryAllocateArray<std::uint8_t>(m_blockRows * m_stride);
        if (!m_blocks[block]) return false;
        m_peakHeld = std::max(m_peakHeld, ++m_held);
    }
    return true;
}

bool RowWindow::ReadRun(std::size_t from, std::size_t count) {
    // The run must stay inside one block, as rows are contiguous only there; ReadPlanned cuts its
    // runs to fit.
    std::uint8_t* first = m_blocks[from / m_blockRows].get() + from % m_blockRows * m_stride;
    const bool kept = m_order == RowOrder::BottomUp && Kept(from);
    if (m_direct && !kept) return m_reader->ReadNext({first, count, false});
    if (m_order == RowOrder::BottomUp) {
        return m_reader->ReadAt(static_cast<std::int32_t>(from), {first, count, false});
    }
    // Top-down rows from..from + count - 1 are upright rows height - 1 - from
    // down to height - from - count: read upwards, they run backwards here.
    const std::size_t lowest = m_height - from - count;
    // With height 1000, `from` 65 and `count` 65, reading starts at upright row 870, which is
    // stream row 129 and so the last row of the run.
    return m_reader->ReadAt(static_cast<std::int32_t>(lowest),
                            {first + (count - 1) * m_stride, count, true});
}

bool RowWindow::ReadPlanned(const Plan& plan, std::unique_lock<std::mutex>& lock) {
    m_reading = true;
    if (!TakeBlocks(plan.from, plan.to)) {
        m_reading = false;
        Fail(RefusedRead(kOutOfMemoryMessage));
        m_changed.notify_all();
        return false;
    }
    // Other threads can go on using rows already in: m_readTo and m_keptRead move only after the
    // read has succeeded and the lock is held again.
    lock.unlock();
    bool read = true;
    for (std::size_t at = plan.from; read && at < plan.to;) {
        const std::size_t count = std::min(plan.to, (at / m_blockRows + 1) * m_blockRows) - at;
        read = ReadRun(at, count);
        at += count;
    }
    lock.lock();
    m_reading = false;
    if (!read) {
        Fail(m_reader->Failure());
    } else if (plan.kept) {
        m_keptRead = true;
    } else {
        m_readTo = plan.to;
    }
    m_changed.notify_all();
    return read;
}

void RowWindow::ReadWhole(std::unique_lock<std::mutex>& lock) {
    m_reading = true;
    lock.unlock();
    PictureRead read = ReadWholePicture(*m_reader);
    std::shared_ptr<const Picture> whole;
    if (read.Loaded()) {
        try {
            whole = std::make_shared<const Picture>(std::move(read.picture));
        } catch (const std::bad_alloc&) {
            read = RefusedRead(kOutOfMemoryMessage);
        }
    }
    lock.lock();
    m_reading = false;
    if (whole) {
        m_wholeBytes = whole->Bytes();
        // m_whole is set before m_ready because Acquire tests m_ready without the lock and Row
        // then uses m_whole.
        m_whole = std::move(whole);
        m_ready = true;
    } else {
        Fail(std::move(read));
    }
    m_changed.notify_all();
}

bool RowWindow::Acquire(std::int32_t lo, std::int32_t hi) {
    if (lo < 0 || hi < lo || static_cast<std::size_t>(hi) >= m_height) return false;
    if (m_ready) return true;
    std::unique_lock lock(m_mutex);
    // Top-down order reverses the range: with height 1000, rows 10 to 20 become stream rows 979 to
    // 989.
    const std::size_t first = std::min(StreamIndex(lo), StreamIndex(hi));
    const std::size_t last = std::max(StreamIndex(lo), StreamIndex(hi));
    for (;;) {
        if (m_failed) return false;
        if (!m_streams) {
            if (m_whole) return true;
            if (m_reading) {
                m_changed.wait(lock);
            } else {
                ReadWhole(lock);
            }
            continue;
        }
        // Rows let go are gone for good; kept ones stay.
        for (std::size_t at = first; at < std::min(last + 1, m_letGoTo); ++at) {
            if (!Kept(at)) return false;
        }
        Plan plan;
        if (!Missing(first, last, plan)) return true;
        if (m_reading) {
            m_changed.wait(lock);
        } else {
            // The result is not needed: the loop checks everything afresh, and a failure shows in
            // m_failed.
            ReadPlanned(plan, lock);
        }
    }
}

void RowWindow::LetGoBefore(std::int32_t y) {
    if (!m_streams || y < 0 || static_cast<std::size_t>(y) >= m_height) return;
    const std::lock_guard lock(m_mutex);
    const std::size_t before = StreamIndex(y);
    if (before <= m_letGoTo) return;
    // Only blocks passed completely are released. With 65 rows a block and `before` at 150, blocks
    // 0 and 1 go and block 2 stays, though Acquire refuses its rows 130 to 149 from then on unless
    // they are kept.
    for (std::size_t block = m_letGoTo / m_blockRows; (block + 1) * m_blockRows <= before;
         ++block) {
        const std::size_t start = block * m_blockRows;
        const std::size_t end = std::min(start + m_blockRows, m_height);
        // Kept rows lie at one end of the stream, so testing a block's first and last row finds
        // them.
        if (!m_blocks[block] || Kept(start) || Kept(end - 1)) continue;
        m_spare.push_back(std::move(m_blocks[block]));
    }
    m_letGoTo = before;
}

bool RowWindow::Failed() const {
    const std::lock_guard lock(m_mutex);
    return m_failed;
}

PictureRead RowWindow::Failure() const {
    const std::lock_guard lock(m_mutex);
    PictureRead failure;
    failure.outcome = m_failure.outcome;
    failure.message = m_failure.message;
    return failure;
}

std::size_t RowWindow::PeakBytes() const {
    const std::lock_guard lock(m_mutex);
    // One of the two terms is zero, as a window either streams or holds a whole picture. Blocks
    // count at full size, even a short last one.
    return m_peakHeld * m_blockRows * m_stride + m_wholeBytes;
}

}  // namespace quellix
