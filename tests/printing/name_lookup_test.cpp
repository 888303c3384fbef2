// A lookup that the job has given up on finishes on its own, and touches nothing of the job.
#include <gtest/gtest.h>

#include <netdb.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "printing/name_lookup.h"

namespace quorvel::printing {
namespace {

using Clock = std::chrono::steady_clock;

// Not even a moment: the lookups below are held back, so they have certainly not answered.
constexpr auto kNoWait = std::chrono::milliseconds(0);
// For a lookup that answers at once: only a broken wait would ever see this pass.
constexpr auto kInTime = std::chrono::seconds(10);

// Keeps the lookups that come to it waiting until opened, as a silent name server would.
class Gate {
public:
    void open() {
        {
            const std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    void pass() {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

LookupAnswer one_address() {
    LookupAnswer answer;
    answer.addresses.resize(1);
    answer.addresses[0].storage.ss_family = AF_INET;
    answer.addresses[0].length = sizeof(sockaddr_in);
    return answer;
}

// Every lookup's thread has ended, those of earlier tests included (with time to spare).
bool lookups_have_ended() {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (running_lookups() != 0) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(NameLookup, LookupGivenUpOnFinishesAloneWithItsOwnCopies) {
    ASSERT_TRUE(lookups_have_ended());
    auto gate = std::make_shared<Gate>();
    auto asked = std::make_shared<std::string>();
    const std::string expected(80, 'p');
    {
        // Long enough to live on the heap, and gone before the lookup reads its name: the
        // sanitizer build sees any read of the caller's copy.
        const std::string host = expected;
        const LookupAnswer answer = look_up_within(host, kNoWait, [gate, asked](const std::string& name) {
            gate->pass();
            *asked = name;
            return one_address();
        });
        EXPECT_EQ(answer.code, EAI_AGAIN);
        EXPECT_TRUE(answer.addresses.empty());
        EXPECT_EQ(running_lookups(), 1);
    }
    gate->open();
    ASSERT_TRUE(lookups_have_ended());
    EXPECT_EQ(*asked, expected);
    // What it was given to run is let go of too, by the time it counts itself out.
    EXPECT_EQ(gate.use_count(), 1);
}

TEST(NameLookup, ResolverThatAnswersNothingFailsFurtherLookupsAtOnce) {
    ASSERT_TRUE(lookups_have_ended());
    auto gate = std::make_shared<Gate>();
    for (int i = 0; i < kRunningLookupLimit; ++i) {
        const LookupAnswer answer = look_up_within("printer.local", kNoWait, [gate](const std::string&) {
            gate->pass();
            return one_address();
        });
        EXPECT_EQ(answer.code, EAI_AGAIN);
    }

    auto asked = std::make_shared<std::atomic<int>>(0);
    const Lookup answers_at_once = [asked](const std::string&) {
        ++*asked;
        return one_address();
    };
    // Not even started, however soon it could have answered.
    const auto start = Clock::now();
    EXPECT_EQ(look_up_within("printer.local", kInTime, answers_at_once).code, EAI_AGAIN);
    EXPECT_LT(Clock::now() - start, kInTime);
    EXPECT_EQ(*asked, 0);

    // Once those lookups are over, lookups run again.
    gate->open();
    ASSERT_TRUE(lookups_have_ended());
    const LookupAnswer answer = look_up_within("printer.local", kInTime, answers_at_once);
    EXPECT_EQ(answer.code, 0);
    EXPECT_EQ(answer.addresses.size(), 1u);
    EXPECT_EQ(*asked, 1);
}

}  // namespace
}  // namespace quorvel::printing
