// Allocation that reports failure as a null result instead of throwing.
//
// Buffers sized from outside input (picture headers, picture sizes) are
// allocated through here, so that running short of memory becomes a clean
// false for the caller. Tests make a chosen allocation fail through the seam
// below rather than by exhausting memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace quellix {

namespace detail {
bool ShouldFailAllocation();
}

// n elements, left uninitialised for trivial types; null when memory is short.
template <class T>
std::unique_ptr<T[]> TryAllocateArray(std::size_t n) {
    if (detail::ShouldFailAllocation()) return nullptr;
    return std::unique_ptr<T[]>(new (std::nothrow) T[n]);
}

// A block of bytes that grows in place where it can: glibc moves a large
// block by remapping its pages, without copying them. Null when memory is
// short (the old block then stays the caller's).
struct FreeBlock {
    void operator()(std::uint8_t* block) const;
};
using GrowableBlock = std::unique_ptr<std::uint8_t[], FreeBlock>;
// `block` grown (or shrunk) to `bytes`; false when memory is short, the
// block then as it was.
bool TryResizeBlock(GrowableBlock& block, std::size_t bytes);

// Sets `bytes` bytes at `block` (heap memory) to zero. Whole pages are
// handed back to the system, which gives them again as zeros when they are
// next touched: a picture that is mostly empty costs no memory for its empty
// part until something reads or writes it.
void ZeroBytes(std::uint8_t* block, std::size_t bytes);

// Hands the heap's free memory back to the system. Picture-sized buffers
// come and go with every load; without this the heap keeps their pages
// resident long after they were freed. Costs a walk of the heap: for rare
// events such as a load, not for every frame or slider step.
void ReleaseFreeHeapMemory();

// Test seam: the allocation after `successes` more successful ones fails, once.
// A negative count switches failure injection off (the default).
void FailAllocationAfter(int successes);

}  // namespace quellix
