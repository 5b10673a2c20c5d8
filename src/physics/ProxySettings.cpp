/*
 * Drives whether a Bullet body may sleep, and its sleeping thresholds. enable and disable record
 * the flag even without a body. The threshold calls do nothing then, and the getters read 0.
 */
#include "physics/ProxySettings.h"

#include <btBulletDynamicsCommon.h>

namespace qalder {

void AutoDisable::enable()
{
    if (body_)
        body_->forceActivationState(ACTIVE_TAG);
    enabled_ = true;
}

void AutoDisable::disable()
{
    if (body_)
        body_->forceActivationState(DISABLE_DEACTIVATION);
    enabled_ = false;
}

void AutoDisable::setLinThreshold(float threshold)
{
    // Bullet sets both thresholds together, so each setter reads the other one back from the body
    // to keep it.
    if (body_)
        body_->setSleepingThresholds(threshold, body_->getAngularSleepingThreshold());
}

float AutoDisable::getLinThreshold() const
{
    return body_ ? body_->getLinearSleepingThreshold() : 0.0f;
}

void AutoDisable::setAngThreshold(float threshold)
{
    if (body_)
        body_->setSleepingThresholds(body_->getLinearSleepingThreshold(), threshold);
}

float AutoDisable::getAngThreshold() const
{
    return body_ ? body_->getAngularSleepingThreshold() : 0.0f;
}

} // namespace qalder
