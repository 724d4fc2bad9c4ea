// The sample model for the tone fuzz targets: its print modes and one provider over its tone file.
#pragma once

#include "htres/HTCallbacks.h"
#include "htres/HTResource.h"
#include "tnk/TnkResource.h"

#include <sanitizer/asan_interface.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace tonefuzz {

struct Mode
{
    int inkSet, ht, hres, vres, bits;
};
constexpr Mode kModes[] = {{1, 3, 720, 720, 1},  {1, 6, 720, 720, 2},  {1, 3, 1440, 720, 2},
                           {1, 5, 1440, 720, 1}, {34, 3, 720, 720, 2}, {34, 6, 1440, 720, 2}};
constexpr int kIntents[] = {0, 1, 7, 12};

// The provider of the sample tone file, made once per process; null when it cannot be opened.
inline CHTResourceController* SampleProvider()
{
    static const std::string file =
        std::string(LW_MODULE_DIR) + "03R/QXRN_JAR_03R.tdf"; // the provider keeps the path
    static CHTResourceController* ctrl = [] {
        auto* c = new CHTResourceController;
        return c->Initialize(0, file.c_str(), nullptr) == 0 ? c : nullptr;
    }();
    return ctrl;
}

// The sample's resources as the engine reads them, unpacked once per process: a run gets them as
// stored resources (exactly the unpacked bytes), so the engine fetches, caches and parses each one
// every run but unpacks the sample only once. A resource that does not unpack, or whose unpacked
// bytes would be read as packed again, is handed over as the provider gives it. User: the provider.
class Unpacked
{
public:
    static void* Get(void* user, uint32_t* size, int32_t id, int32_t kind)
    {
        const Entry* e = Instance().Find(static_cast<CHTResourceController*>(user), id, kind);
        if (!e)
            return QxhtGetResource(user, size, id, kind);
        *size = e->size;
        return e->bytes.get();
    }
    static void Release(void* user, void* bytes)
    {
        if (!Instance().Holds(bytes))
            QxhtFreeResource(user, bytes);
    }

private:
    struct Entry
    {
        std::unique_ptr<uint8_t[]> bytes; // exactly size bytes, so a read past them is caught
        uint32_t size = 0;
    };

    static Unpacked& Instance()
    {
        static Unpacked u;
        return u;
    }

    // The unpacked resource, made on first use; null when it is handed over as given.
    const Entry* Find(CHTResourceController* ctrl, int32_t id, int32_t kind)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = entries_.find(id);
        if (it == entries_.end())
            it = entries_.emplace(id, Unpack(ctrl, id, kind)).first;
        return it->second.bytes ? &it->second : nullptr;
    }

    bool Holds(const void* bytes)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& e : entries_)
            if (e.second.bytes.get() == bytes)
                return true;
        return false;
    }

    static Entry Unpack(CHTResourceController* ctrl, int32_t id, int32_t kind)
    {
        Entry e;
        uint32_t got = 0;
        auto* raw = static_cast<uint8_t*>(QxhtGetResource(ctrl, &got, id, kind));
        if (!raw)
            return e;
        const _TNK_CALLBACK_FUNC cb = HTMakeCallbackTable(ctrl);
        _MemoryManageInfo* mem = TNKCreateMemMgr(cb.calloc_func, cb.free_func);
        DecompCommonInfo* state = nullptr;
        if (mem && TNKDeCompNew(&state, mem) == 0) {
            const uint8_t* out = nullptr;
            uint32_t n = 0;
            if (TNKDeComp(state, raw, got, &out, &n, mem) == 0) {
                e.bytes.reset(new uint8_t[n ? n : 1]);
                std::memcpy(e.bytes.get(), out, n);
                e.size = n;
                if (out != raw)
                    TNKFreeMem(mem, const_cast<uint8_t*>(out));
                const uint8_t* again = nullptr;
                uint32_t m = 0;
                if (TNKDeComp(state, e.bytes.get(), n, &again, &m, mem) != 0 || again != e.bytes.get()) {
                    if (again && again != e.bytes.get())
                        TNKFreeMem(mem, const_cast<uint8_t*>(again));
                    e = Entry{};
                }
            }
            TNKDeCompDelete(state, mem);
        }
        if (mem)
            TNKDeleteMemMgr(mem);
        QxhtFreeResource(ctrl, raw);
        return e;
    }

    std::mutex mutex_;
    std::map<int32_t, Entry> entries_;
};

// The engine's allocation slots for the fuzz runs. Each run asks for the same large blocks (resource
// copies, tables), and fresh large blocks are fresh mappings under the sanitizer that page-fault on
// every use; so a large block released in one run is handed out again, zeroed, from the next run on
// when a block of exactly its size is asked for. A block is an allocation of its own exact size
// (reads past it still hit the sanitizer's redzone) and is poisoned while released (a use after its
// release is still reported). Small blocks go to calloc and free as before.
class BlockPool
{
public:
    static void* Calloc(size_t count, size_t size)
    {
        if (static_cast<int>(size) <= 0 || (count != 0 && size > SIZE_MAX / count))
            return nullptr;
        const size_t bytes = count * size;
        if (bytes < kLeast)
            return std::calloc(count, size);
        BlockPool& pool = Instance();
        {
            std::lock_guard<std::mutex> lock(pool.mutex_);
            for (size_t i = pool.ready_.size(); i-- > 0;) {
                const Block b = pool.ready_[i];
                if (b.size != bytes)
                    continue;
                pool.ready_.erase(pool.ready_.begin() + static_cast<std::ptrdiff_t>(i));
                pool.readyBytes_ -= bytes;
                pool.used_.emplace(b.bytes, bytes);
                ASAN_UNPOISON_MEMORY_REGION(b.bytes, bytes);
                std::memset(b.bytes, 0, bytes);
                return b.bytes;
            }
        }
        void* p = std::calloc(count, size);
        if (p) {
            std::lock_guard<std::mutex> lock(pool.mutex_);
            pool.used_.emplace(p, bytes);
        }
        return p;
    }
    static void Free(void* p)
    {
        if (!p)
            return;
        BlockPool& pool = Instance();
        {
            std::lock_guard<std::mutex> lock(pool.mutex_);
            auto it = pool.used_.find(p);
            if (it != pool.used_.end()) {
                ASAN_POISON_MEMORY_REGION(p, it->second);
                pool.released_.push_back({p, it->second});
                pool.used_.erase(it);
                return;
            }
        }
        std::free(p);
    }
    // Called as a run starts: the blocks released so far may be handed out again; the oldest beyond
    // the bound are freed.
    static void NextRun()
    {
        BlockPool& pool = Instance();
        std::lock_guard<std::mutex> lock(pool.mutex_);
        for (const Block& b : pool.released_) {
            pool.ready_.push_back(b);
            pool.readyBytes_ += b.size;
        }
        pool.released_.clear();
        size_t drop = 0;
        while (pool.readyBytes_ > kHeld) {
            const Block& b = pool.ready_[drop++];
            pool.readyBytes_ -= b.size;
            ASAN_UNPOISON_MEMORY_REGION(b.bytes, b.size);
            std::free(b.bytes);
        }
        pool.ready_.erase(pool.ready_.begin(), pool.ready_.begin() + static_cast<std::ptrdiff_t>(drop));
    }

private:
    static constexpr size_t kLeast = 64 << 10; // smaller blocks are not kept
    static constexpr size_t kHeld = 64 << 20;  // bytes kept ready at most
    struct Block
    {
        void* bytes;
        size_t size;
    };
    // Never destroyed: blocks may still be released at exit, after other statics.
    static BlockPool& Instance()
    {
        static BlockPool* pool = new BlockPool;
        return *pool;
    }
    std::mutex mutex_;
    std::unordered_map<void*, size_t> used_;
    std::vector<Block> released_; // released during this run: not handed out yet
    std::vector<Block> ready_;    // released in earlier runs, oldest first
    size_t readyBytes_ = 0;
};

// The callback table over the sample provider, its resources unpacked once (Unpacked), its blocks
// from the pool (BlockPool).
inline _TNK_CALLBACK_FUNC SampleCallbacks(CHTResourceController* ctrl)
{
    _TNK_CALLBACK_FUNC cb = HTMakeCallbackTable(ctrl);
    cb.getres_func = Unpacked::Get;
    cb.freeres_func = Unpacked::Release;
    cb.calloc_func = BlockPool::Calloc;
    cb.free_func = BlockPool::Free;
    return cb;
}

} // namespace tonefuzz
