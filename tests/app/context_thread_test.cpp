#include "app/context_thread.h"

#include <pthread.h>

#include <gtest/gtest.h>

#include <string>

namespace quorvel::app {
namespace {

struct ThreadFacts {
    std::size_t stack = 0;
    std::string name;
};

ThreadFacts this_thread() {
    ThreadFacts facts;
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &facts.stack);
    pthread_attr_destroy(&attributes);
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    facts.name = name;
    return facts;
}

TEST(ContextThread, HasExactlyTheRequestedStackAndItsName) {
    auto facts = run_on_sized_thread(kContextThreadStack, kContextThreadName, this_thread);
    ASSERT_TRUE(facts.ok()) << facts.error();
    EXPECT_EQ(facts->stack, 8u * 1024 * 1024);
    EXPECT_EQ(facts->name, "context-builder");

    // The size is the one asked for, not whatever the platform gives by default.
    auto other = run_on_sized_thread(3u * 1024 * 1024, "other", this_thread);
    ASSERT_TRUE(other.ok());
    EXPECT_EQ(other->stack, 3u * 1024 * 1024);
}

TEST(ContextThread, ResultComesBackThroughTheJoin) {
    auto moved = run_on_sized_thread(kContextThreadStack, kContextThreadName,
                                     [text = std::string(1000, 'x')]() mutable { return std::move(text); });
    ASSERT_TRUE(moved.ok());
    EXPECT_EQ(moved->size(), 1000u);
}

TEST(ContextThread, AStackTheSystemCannotGiveIsAnError) {
    auto refused = run_on_sized_thread(1, "tiny", this_thread);
    EXPECT_FALSE(refused.ok());
}

}  // namespace
}  // namespace quorvel::app
