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

// `read(block)` fills a free block and says whether there was one to read; `work(block)` runs
// on any thread and touches only its block; `finish(block)` gets the blocks in read order.
// `read` and `finish` run on the calling thread only. With `threads` at 1 (or less) everything
// runs on the calling thread; otherwise threads - 1 helpers start, and the calling thread works
// on blocks too while it waits for the next one in order. At most 2 * threads + 2 blocks are
// held at once.
template <class Block, class Read, class Work, class Finish>
void workOnBlocksInOrder(int threads, Read read, Work work, Finish finish)
{
    if (threads <= 1) {
        Block block;
        while (read(block)) {
            work(block);
            finish(block);
        }
        return;
    }
    const size_t held = size_t(threads) * 2 + 2;
    std::vector<Block> blocks(held);
    std::vector<char> worked(held, 0);
    std::mutex mutex;
    std::condition_variable readOne;   // a block was read, or no more will be
    std::condition_variable workedOne; // a block was worked on
    uint64_t readCount = 0, claimed = 0, finished = 0; // blocks read, taken to work on, handed back
    bool noMore = false;

    // Takes the oldest block not yet taken and works on it; the lock is held on entry and exit.
    auto workOnNext = [&](std::unique_lock<std::mutex> &lock) {
        const size_t slot = size_t(claimed++ % held);
        lock.unlock();
        work(blocks[slot]);
        lock.lock();
        worked[slot] = 1;
        workedOne.notify_all();
    };
    auto helper = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            readOne.wait(lock, [&] { return claimed < readCount || noMore; });
            if (claimed == readCount)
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
                worked[slot] = 0;
                ++readCount;
            }
            readOne.notify_one();
        }
        if (finished == readCount)
            break;
        const size_t slot = size_t(finished % held);
        {
            std::unique_lock<std::mutex> lock(mutex);
            while (!worked[slot]) {
                if (claimed < readCount)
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
