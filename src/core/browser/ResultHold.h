#pragma once

#include <condition_variable>
#include <mutex>

// Taken by a view that goes on reading the record result after its call returned (a thread of its own
// copying a photo's text, so that the window shows the row without copying tens of megabytes first): the
// cycle frees the result only once every taker has let it go.
class ResultHold {
public:
    void take();
    // Once for each take().
    void letGo();
    // The cycle, before it frees the result.
    void waitLetGo();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_takers = 0;
};
