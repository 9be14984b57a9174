#include "VolumeWatch.h"

namespace QOR40Lib::Monitor {

VolumeWatch::~VolumeWatch() {
    if (thread_->IsCreated()) {
        thread_->StopWatcher();
        WaitForSingleObject(thread_->Handle(), INFINITE);
    }
}

}  // namespace QOR40Lib::Monitor
