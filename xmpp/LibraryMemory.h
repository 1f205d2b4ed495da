// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <strophe.h>

#include <array>
#include <cstddef>
#include <vector>

// The memory libstrophe works in, handed to it through its own hook (xmpp_ctx_new's xmpp_mem_t).
//
// Small blocks come from slabs of their size class, one after the other. The library keeps a
// stanza's children in a list that it walks from the first for every child it appends; walked
// in the order they were made, the children of a large roster stay in the processor's cache,
// where blocks spread over a long-running program's heap do not: a 20,000-item roster parses
// about three times as fast (bench/xmpp).
//
// Blocks given back are taken again only once the current slab is used up: taken back at once,
// in the order they were given back, they would scatter a new stanza's children over the heap
// just the same.
//
// It also counts what the library holds, so the client can end a session whose one unfinished
// stanza has grown too large to keep: each nested empty element (three bytes, "<a>") costs the
// library a stanza, its name, its namespace and their bookkeeping, some hundreds of bytes.
class LibraryMemory {
public:
    LibraryMemory();
    ~LibraryMemory();
    LibraryMemory(const LibraryMemory&) = delete;
    LibraryMemory& operator=(const LibraryMemory&) = delete;

    const xmpp_mem_t* hooks() const { return &m_hooks; }
    // Bytes the library holds now.
    std::size_t inUse() const { return m_inUse; }

private:
    struct Header {
        std::size_t size; // what the library asked for
        std::size_t sizeClass; // index into m_free, or bigClass
    };
    static constexpr std::size_t granule = 16;
    static constexpr std::size_t classes = 32; // blocks of up to 512 bytes, header included
    static constexpr std::size_t bigClass = classes;
    static constexpr std::size_t slabBytes = 64 * 1024;

    static void* allocate(size_t size, void* userdata);
    static void release(void* block, void* userdata);
    static void* resize(void* block, size_t size, void* userdata);

    void* take(std::size_t size);
    void give(void* block);
    char* carve(std::size_t sizeClass);

    xmpp_mem_t m_hooks{};
    std::array<void*, classes> m_free{};
    std::vector<char*> m_slabs;
    char* m_slab = nullptr;
    std::size_t m_slabLeft = 0;
    std::size_t m_inUse = 0;
};
