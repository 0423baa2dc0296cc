#include "lib/sized_stack_thread.h"

#include <pthread.h>

namespace kovala_desktop_lib {
namespace {

struct Job {
    const char* name;
    const std::function<void()>* body;
};

void* run_job(void* argument) {
    const auto* job = static_cast<const Job*>(argument);
    pthread_setname_np(pthread_self(), job->name);
    (*job->body)();
    return nullptr;
}

}  // namespace

int run_on_sized_stack_thread(const char* name, std::size_t stack_bytes,
                              const std::function<void()>& body) {
    Job job{name, &body};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stack_bytes);
    pthread_t thread;
    const int created = pthread_create(&thread, &attributes, run_job, &job);
    pthread_attr_destroy(&attributes);
    if (created != 0) return created;
    pthread_join(thread, nullptr);
    return 0;
}

}  // namespace kovala_desktop_lib
