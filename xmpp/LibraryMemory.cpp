// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibraryMemory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

// Gives the library its memory through three hooks, each of which finds this object again through
// userdata. Requests are rounded up to a size class: small blocks are cut from shared slabs and go
// on their class's free list when given back, large ones go to malloc and free. A header ahead of
// each block records the requested size and the class, which give() and resize() need to tell the
// two apart. The object must outlive the library's use of it.
LibraryMemory::LibraryMemory()
{
    m_hooks.alloc = &LibraryMemory::allocate;
    m_hooks.free = &LibraryMemory::release;
    m_hooks.realloc = &LibraryMemory::resize;
    m_hooks.userdata = this;
}

// Small blocks go with their slabs, given back or not; large ones still held are not freed here,
// so the library must give them back first.
LibraryMemory::~LibraryMemory()
{
    for (char* slab : m_slabs)
        std::free(slab);
}

char* LibraryMemory::carve(std::size_t sizeClass)
{
    // Must match the rounding in blockBytes(): class 0 is 32 bytes, class 1 is 48.
    const std::size_t bytes = (sizeClass + 1) * granule + granule;
    if (m_slabLeft < bytes) {
        // The slab is used up: blocks given back come first, a new slab only when there are none.
        if (void* free = m_free[sizeClass]) {
            m_free[sizeClass] = *static_cast<void**>(free);
            return static_cast<char*>(free);
        }
        m_slab = static_cast<char*>(std::malloc(slabBytes));
        if (!m_slab)
            return nullptr;
        m_slabs.push_back(m_slab);
        m_slabLeft = slabBytes;
    }
    char* block = m_slab;
    m_slab += bytes;
    m_slabLeft -= bytes;
    return block;
}

namespace {
// A block's whole size, header included, in granules of 16 bytes; at least two.
std::size_t blockBytes(std::size_t size, std::size_t header, std::size_t granule)
{
    return std::max<std::size_t>((size + header + granule - 1) / granule * granule, 2 * granule);
}
}

void* LibraryMemory::take(std::size_t size)
{
    // With a 16-byte header, a request for 20 bytes makes 36, rounded up to 48, which is class 1.
    const std::size_t total = blockBytes(size, sizeof(Header), granule);
    const std::size_t sizeClass = total / granule - 2; // 32 bytes is class 0
    char* block = nullptr;
    if (sizeClass < classes) {
        block = carve(sizeClass);
    } else {
        block = static_cast<char*>(std::malloc(total));
    }
    if (!block)
        return nullptr;
    auto* header = reinterpret_cast<Header*>(block);
    header->size = size;
    header->sizeClass = sizeClass < classes ? sizeClass : bigClass;
    m_inUse += size;
    return block + sizeof(Header);
}

void LibraryMemory::give(void* payload)
{
    char* block = static_cast<char*>(payload) - sizeof(Header);
    const auto* header = reinterpret_cast<const Header*>(block);
    m_inUse -= header->size;
    if (header->sizeClass == bigClass) {
        std::free(block);
        return;
    }
    *reinterpret_cast<void**>(block) = m_free[header->sizeClass];
    // The link just written lies over size, the header's first field; sizeClass behind it can
    // still be read.
    m_free[header->sizeClass] = block;
}

void* LibraryMemory::allocate(size_t size, void* userdata)
{
    return static_cast<LibraryMemory*>(userdata)->take(size);
}

void LibraryMemory::release(void* block, void* userdata)
{
    if (block)
        static_cast<LibraryMemory*>(userdata)->give(block);
}

void* LibraryMemory::resize(void* block, size_t size, void* userdata)
{
    auto* self = static_cast<LibraryMemory*>(userdata);
    if (!block)
        return self->take(size);
    auto* header = reinterpret_cast<Header*>(static_cast<char*>(block) - sizeof(Header));
    const std::size_t total = blockBytes(size, sizeof(Header), granule);
    // Going from 20 to 30 bytes, both round to 48 with a 16-byte header, so the block stays and
    // only the numbers change.
    if (header->sizeClass != bigClass && total / granule - 2 == header->sizeClass) {
        self->m_inUse = self->m_inUse - header->size + size;
        header->size = size;
        return block;
    }
    if (header->sizeClass == bigClass) {
        // The library grows its text a few bytes at a time; realloc grows it in place.
        const std::size_t before = header->size;
        // On failure the old block and the count stay as they were. The header moves with the
        // data, so a block shrunk to a small size is still bigClass and goes back through free.
        auto* grown = static_cast<Header*>(std::realloc(header, total));
        if (!grown)
            return nullptr;
        grown->size = size;
        self->m_inUse = self->m_inUse - before + size;
        return reinterpret_cast<char*>(grown) + sizeof(Header);
    }
    // The new block is taken before the old one is given back, so a failure leaves the old one
    // intact.
    void* moved = self->take(size);
    if (!moved)
        return nullptr;
    std::memcpy(moved, block, std::min<std::size_t>(header->size, size));
    self->give(block);
    return moved;
}
