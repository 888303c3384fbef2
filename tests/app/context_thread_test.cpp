#include "app/context_thread.h"

#include <pthread.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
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

// The C library reuses the stacks of ended threads when they are large enough, and then
// reports their size; a process of its own shows what a start-up thread gets.
void expect_stack_in_fresh_process(std::size_t requested, const char* name) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto facts = run_on_sized_thread(requested, name, this_thread);
            bool ok = facts.ok() && facts->stack == requested && facts->name == name;
            std::fprintf(stderr, "stack %zu name %s\n", facts.ok() ? facts->stack : 0,
                         facts.ok() ? facts->name.c_str() : "-");
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ContextThread, HasExactlyTheRequestedStackAndItsName) {
    EXPECT_EQ(kContextThreadStack, 8u * 1024 * 1024);
    EXPECT_STREQ(kContextThreadName, "context-builder");
    expect_stack_in_fresh_process(kContextThreadStack, kContextThreadName);
    // The size is the one asked for, not whatever the platform gives by default.
    expect_stack_in_fresh_process(3u * 1024 * 1024, "other");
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
