#pragma once
// Blocks read on the calling thread, worked on by several threads, handed back on the calling
// thread in the order they were read.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

// Threads to decode on by default: VELMO_DECODE_THREADS when set (1 to 64), else one per core.
int defaultDecodeThreads();

// `read(block)` fills a free block and says whether there was one to read; `work(block, part)`
// runs on any thread and touches only part `part` (0 to parts - 1) of its block; `finish(block)`
// gets the blocks in read order, every part worked on. `read` and `finish` run on the calling
// thread only. With `threads` at 1 (or less) everything runs on the calling thread; otherwise
// threads - 1 helpers start, and the calling thread works on parts too while it waits for the
// next block in order (small parts: it seldom waits for a helper the system has paused). At most
// 4 * threads + 4 blocks are held at once.
template <class Block, class Read, class Work, class Finish>
void workOnBlocksInOrder(int threads, int parts, Read read, Work work, Finish finish)
{
    if (threads <= 1) {
        Block block;
        while (read(block)) {
            for (int part = 0; part < parts; ++part)
                work(block, part);
            finish(block);
        }
        return;
    }
    const size_t held = size_t(threads) * 4 + 4;
    std::vector<Block> blocks(held);
    std::vector<int> partsDone(held, 0);
    std::mutex mutex;
    std::condition_variable readOne;   // a block was read, or no more will be
    std::condition_variable workedOne; // a block's last part was worked on
    uint64_t readCount = 0, finished = 0; // blocks read, handed back
    uint64_t claimed = 0;                 // parts taken to work on, counted over all blocks
    bool noMore = false;
    auto claimable = [&] { return claimed < readCount * uint64_t(parts); };

    // Takes the oldest part not yet taken and works on it; the lock is held on entry and exit.
    auto workOnNext = [&](std::unique_lock<std::mutex> &lock) {
        const uint64_t item = claimed++;
        const size_t slot = size_t(item / uint64_t(parts) % held);
        lock.unlock();
        work(blocks[slot], int(item % uint64_t(parts)));
        lock.lock();
        if (++partsDone[slot] == parts)
            workedOne.notify_all();
    };
    auto helper = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            readOne.wait(lock, [&] { return claimable() || noMore; });
            if (!claimable())
                return;
            workOnNext(lock);
        }
    };
    std::vector<std::thread> helpers;
    for (int i = 1; i < threads; ++i)
        helpers.emplace_back(helper);

    bool more = true;
    for (;;) {
        // A slot is free once its block was handed back.
        while (more && readCount - finished < held) {
            const size_t slot = size_t(readCount % held);
            if (!read(blocks[slot])) {
                more = false;
                break;
            }
            {
                const std::lock_guard<std::mutex> lock(mutex);
                partsDone[slot] = 0;
                ++readCount;
            }
            readOne.notify_all();
        }
        if (finished == readCount)
            break;
        const size_t slot = size_t(finished % held);
        {
            std::unique_lock<std::mutex> lock(mutex);
            while (partsDone[slot] < parts) {
                if (claimable())
                    workOnNext(lock);
                else
                    workedOne.wait(lock);
            }
        }
        finish(blocks[slot]);
        ++finished;
    }
    {
        const std::lock_guard<std::mutex> lock(mutex);
        noMore = true;
    }
    readOne.notify_all();
    for (std::thread &t : helpers)
        t.join();
}
