// The ring buffer: reads and writes across the wrap point, stop bytes, the empty reset, a full buffer that
// waits for its reader, a write that can never fit, and a long stream.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "comm/ringbuffers.h"

namespace {

std::string ReadAll(RINGBUFFER& r, int32_t want, const char* stop = nullptr, long wait = 0)
{
    std::string buf((size_t)want, '\0');
    int32_t n = want;
    if (!r.Read(&buf[0], &n, wait, stop))
        return "<none>";
    buf.resize((size_t)n);
    return buf;
}

} // namespace

TEST(RingBuffer, StopBytesAndLengths)
{
    RINGBUFFER r(64);
    ASSERT_TRUE(r.Write("one\r\ntwo\r\n", 10));
    EXPECT_EQ(ReadAll(r, 64, "\n"), "one\r\n");
    EXPECT_EQ(ReadAll(r, 64, "\n"), "two\r\n");
    EXPECT_EQ(ReadAll(r, 64, "\n"), "<none>");
    ASSERT_TRUE(r.Write("0123456789abc", 13));
    EXPECT_EQ(ReadAll(r, 10), "0123456789");
    EXPECT_EQ(r.Available(), 3);
    ASSERT_TRUE(r.Write(std::string("x\0y\n", 4).data(), 4));
    EXPECT_EQ(ReadAll(r, 64, "\n"), std::string("abcx\0", 5));
    EXPECT_EQ(ReadAll(r, 64, "\n"), "y\n");
    // Emptied: both positions back at the start.
    EXPECT_EQ(r.ReadPos, 0);
    EXPECT_EQ(r.WritePos, 0);
}

TEST(RingBuffer, TheStopSearchWrapsLikeTheCopy)
{
    RINGBUFFER r(8);
    ASSERT_TRUE(r.Write("abcdef", 6));
    EXPECT_EQ(ReadAll(r, 5), "abcde");
    // "f" sits at 5; the next bytes wrap to the start of the storage.
    ASSERT_TRUE(r.Write("gh\nij", 5));
    EXPECT_EQ(ReadAll(r, 8, "\n"), "fgh\n");
    EXPECT_EQ(ReadAll(r, 8, "\n"), "ij");
}

TEST(RingBuffer, AWriteLargerThanTheBufferFailsAtOnce)
{
    RINGBUFFER r(16);
    std::string big(17, 'b');
    EXPECT_EQ(r.Write(big.data(), 17), 0);
    EXPECT_EQ(r.Available(), 0);
    EXPECT_EQ(r.Write(big.data(), 16), 1);
    EXPECT_EQ(r.Available(), 16);
}

TEST(RingBuffer, AFullBufferWaitsForItsReader)
{
    RINGBUFFER r(16);
    ASSERT_TRUE(r.Write("0123456789abcdef", 16));
    std::atomic<bool> written{false};
    std::thread writer([&] {
        r.Write("!", 1);
        written = true;
    });
    // Bounded: the writer is waiting (100 ms steps) until a byte is read.
    for (int i = 0; i < 3 && !written; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(written);
    EXPECT_EQ(ReadAll(r, 1), "0");
    writer.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(ReadAll(r, 32), "123456789abcdef!");
}

TEST(RingBuffer, AReaderWaitsForData)
{
    RINGBUFFER r(16);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        r.Write("late", 4);
    });
    EXPECT_EQ(ReadAll(r, 16, nullptr, 10000), "late");
    writer.join();
    EXPECT_EQ(ReadAll(r, 16, nullptr, 0), "<none>");
}

TEST(RingBuffer, ALongStreamThatNeverEmptiesKeepsItsPositionsSmall)
{
    RINGBUFFER r(7);
    ASSERT_TRUE(r.Write("a", 1));
    std::string expected = "a", got;
    // Always one byte left behind: the buffer never runs empty, so nothing resets the positions.
    for (int i = 0; i < 20000; i++) {
        char chunk[3] = {char('a' + i % 26), char('A' + i % 26), char('0' + i % 10)};
        ASSERT_TRUE(r.Write(chunk, 3));
        expected.append(chunk, 3);
        got += ReadAll(r, 3);
        ASSERT_LE(r.WritePos, 2 * r.Size);
    }
    got += ReadAll(r, 16);
    EXPECT_EQ(got, expected);
}
