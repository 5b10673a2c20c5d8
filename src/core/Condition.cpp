#include "core/Condition.h"

Condition::Condition() : ownsMutex_(true), mutex_(new std::mutex) {}

Condition::Condition(std::mutex* mutex) : mutex_(mutex) {}

Condition::~Condition()
{
    if (ownsMutex_)
        delete mutex_;
}
