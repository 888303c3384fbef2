// A thread with an explicitly sized stack, started and joined around one body.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <optional>
#include <utility>

#include "base/os_error.h"
#include "base/result.h"

namespace quorvel::app {

// The context build runs deep, generated construction code: it gets 8 MiB whatever
// the platform's default for new threads is.
inline constexpr std::size_t kContextThreadStack = 8u * 1024 * 1024;
inline constexpr char kContextThreadName[] = "context-builder";

// Runs body on a new thread with `stack` bytes of stack, named `name`, and waits for
// it. Fails with the system's message when the thread cannot be started.
template <class Body>
auto run_on_sized_thread(std::size_t stack, const char* name, Body body) -> Result<decltype(body())> {
    using Value = decltype(body());
    struct Job {
        Body body;
        const char* name;
        std::optional<Value> result;
    } job{std::move(body), name, std::nullopt};

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    if (int error = pthread_attr_setstacksize(&attributes, stack); error != 0) {
        pthread_attr_destroy(&attributes);
        return fail(base::os_error_text(error));
    }
    pthread_t thread;
    int error = pthread_create(
        &thread, &attributes,
        [](void* data) -> void* {
            auto* j = static_cast<Job*>(data);
            pthread_setname_np(pthread_self(), j->name);
            j->result.emplace(std::move(j->body)());
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attributes);
    if (error != 0) return fail(base::os_error_text(error));
    pthread_join(thread, nullptr);
    return std::move(*job.result);
}

}  // namespace quorvel::app
