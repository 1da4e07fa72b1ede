/*
 * Each scheduled task runs at once on the calling thread, and a static initializer installs this
 * scheduler as cpprestsdk's ambient one a single time.
 */
#include "InlineTaskScheduler.h"

#include <memory>

#include <pplx/pplxtasks.h>

namespace {

class InlineTaskScheduler final : public pplx::scheduler_interface {
public:
    void schedule(pplx::TaskProc_t task, void* parameter) override { task(parameter); }
};

}  // namespace

void runLibraryTasksInline()
{
    static const bool installed = [] {
        pplx::set_ambient_scheduler(std::make_shared<InlineTaskScheduler>());
        return true;
    }();
    (void)installed;
}
