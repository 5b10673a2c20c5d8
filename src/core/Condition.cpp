/*
 * Builds and destroys Condition; only the mutex the default constructor made is deleted.
 */
#include "core/Condition.h"

namespace qalder {

Condition::Condition() : ownsMutex_(true), mutex_(new std::mutex) {}

Condition::Condition(std::mutex* mutex) : mutex_(mutex) {}

Condition::~Condition()
{
    if (ownsMutex_)
        delete mutex_;
}

} // namespace qalder
