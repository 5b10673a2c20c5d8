/*
 * Reads an md5anim file with two readers, one after the other, on one stream. MD5AnimCR takes the
 * header's version and four counts and checks them against the model; then MD5AnimationCR reads
 * the body from where the header stopped. The body reader is a state machine: a section keyword
 * sets the state and how many lines follow, each following line goes to that section's handler,
 * and frame values collect across lines until a frame's count is met. Once the sections match the
 * counts, each frame becomes model-space joint transforms, and the animation is registered in the
 * pool and stored in the model.
 */
#include "loaders/md5/MD5Loader.h"

#include "animation/ModelAnimation.h"
#include "core/BinaryReader.h"
#include "math/AABox.h"
#include "math/Quaternion.h"
#include "resources/ResourcePool.h"

#include <bit>

namespace qalder {

int MD5AnimCR::parseToken(std::string_view token)
{
    if (token == "MD5Version") {
        version = String(nextToken());
        return TR_NEXT_LINE;
    }
    // Returns before the headerValues test, so when frameRate is the fourth count the header ends
    // only at the next token.
    if (readHeaderCount(token, "frameRate", frameRate, headerValues))
        return TR_NEXT_LINE;
    bool counted = readHeaderCount(token, "numJoints", jointCount, headerValues) ||
                   readHeaderCount(token, "numFrames", frameCount, headerValues) ||
                   readHeaderCount(token, "numAnimatedComponents", animatedComponents, headerValues);
    // Any other token starting with 'M', 'f' or 'n' fails the read; other tokens are skipped while
    // fewer than four counts are read.
    if (!counted && beginsWith(token, 'M', 'f', 'n'))
        return unexpected(token);
    // headerValues grows by one for each count line read, so any four count lines end the header.
    return headerValues >= 4 ? TR_DONE : TR_NEXT;
}

bool MD5AnimCR::read(BinaryReader* reader, const String& animationName, const SharedPtr<Model>& target)
{
    setInput(reader, target);
    if (!readSection("No MD5 anim file specific parameters specified"))
        return false;
    if (version != "10")
        return setError("Invalid MD5 file version");
    // The body reader sizes its work by these counts, and frameRate becomes the divisor of the
    // timestep.
    if (jointCount <= 0 || frameCount <= 0 || frameRate <= 0 || animatedComponents <= 0)
        return setError("Invalid MD5 anim file specific parameters");
    // Every frame poses every bone of the skeleton, by joint index.
    if (jointCount != int(model_->bindPoses.count())) {
        // Lets MD5MainCR leave this animation out instead of failing the whole model.
        otherSkeleton = true;
        return setError(String("Invalid MD5 anim joint count ", String(jointCount),
                               String(" for a model of ", String(model_->bindPoses.count()), " joints")));
    }
    MD5AnimationCR body(pool_);
    if (!body.read(reader, animationName, model_, frameCount, jointCount, frameRate, animatedComponents))
        return setError(String("Failed to read file: ", body.getError()));
    return true;
}

int MD5AnimationCR::parseToken(std::string_view token)
{
    switch (state_) {
    case SS_OUTSIDE: return parseSectionStart(token);
    case SS_HIERARCHY: parseHierarchy(); break;
    case SS_BOUNDS: parseBounds(); break;
    case SS_BASEFRAME: parseBaseFrame(); break;
    default: return parseFrameValues(token);
    }
    // Bounds lines count down framesLeft_, one per frame; hierarchy and baseframe lines count down
    // linesLeft_, one per joint. At zero the next token is read as a section start again.
    int& left = state_ == SS_BOUNDS ? framesLeft_ : linesLeft_;
    if (--left == 0)
        state_ = SS_OUTSIDE;
    return TR_NEXT_LINE;
}

int MD5AnimationCR::parseSectionStart(std::string_view token)
{
    if (token == "hierarchy") {
        linesLeft_ = jointCount;
        state_ = SS_HIERARCHY;
    } else if (token == "bounds") {
        framesLeft_ = frameCount;
        state_ = SS_BOUNDS;
    } else if (token == "baseframe") {
        linesLeft_ = jointCount;
        // Baseframe also resets the frame countdown, so the frames that follow count down from
        // frameCount.
        framesLeft_ = frameCount;
        state_ = SS_BASEFRAME;
    } else if (token == "frame") {
        // The frame index after the keyword is not read; frames are stored in the order they
        // appear.
        valuesLeft_ = valuesPerFrame;
        state_ = SS_VALUES;
    } else if (beginsWith(token, 'b', 'f', 'h')) {
        // An unknown keyword starting with 'b', 'f' or 'h' fails; braces and other tokens outside
        // sections are skipped.
        return unexpected(token);
    } else {
        return TR_NEXT;
    }
    return TR_NEXT_LINE;
}

void MD5AnimationCR::parseHierarchy()
{
    JointData joint;
    // The line's first token, the joint name, was the one passed to parseToken and is not kept.
    joint.parent = nextInt();
    joint.flags = nextInt();
    joint.startIndex = nextInt();
    hierarchy.push_back(joint);
}

void MD5AnimationCR::parseBounds()
{
    Bounds box;
    box.min.x = nextFloat();
    box.min.y = nextFloat();
    box.min.z = nextFloat();
    // Skips the ')' that closes min and the '(' that opens max.
    nextToken();
    nextToken();
    box.max.x = nextFloat();
    box.max.y = nextFloat();
    box.max.z = nextFloat();
    box.set = true;
    // The lines fill the frames in order; a second bounds section starts over.
    const size_t frame = size_t(frameCount - framesLeft_);
    // With frameCount 3 the lines arrive at framesLeft_ 3, 2 and 1 and fill frames 0, 1 and 2.
    if (frame >= bounds.size())
        bounds.resize(frame + 1);
    bounds[frame] = box;
}

void MD5AnimationCR::parseBaseFrame()
{
    // The line's '(' was the token passed to parseToken; nextPose reads the rest.
    baseFrame.add(nextPose());
}

int MD5AnimationCR::parseFrameValues(std::string_view first)
{
    int taken = 0;
    for (std::string_view token = first; !token.empty(); token = nextToken()) {
        values.push_back(toFloat(token));
        ++taken;
    }
    // A line that overshoots leaves the frame open for good: the file then ends too early.
    if (taken != valuesLeft_) {
        // With 12 values per frame on lines of 6, the first line leaves 6 and the second completes
        // the frame.
        valuesLeft_ -= taken;
        return TR_NEXT_LINE;
    }
    valuesLeft_ = 0;
    ++framesRead;
    // The body ends only when framesLeft_, set by a bounds or baseframe section, reaches zero.
    if (--framesLeft_ == 0)
        return TR_DONE;
    state_ = SS_OUTSIDE;
    return TR_NEXT_LINE;
}

bool MD5AnimationCR::parse(BinaryReader* reader, int frames, int joints, int perFrame)
{
    setInput(reader, model_);
    frameCount = frames;
    jointCount = joints;
    valuesPerFrame = perFrame;
    hierarchy.reserve(reservable(joints));
    baseFrame.setCapacity(reservable(joints));
    // Multiplied in 64 bits, so frames times values per frame cannot overflow int before the cap.
    values.reserve(reservable(int64_t(frames) * perFrame));
    if (!readSection("No MD5 anim file specific parameters specified"))
        return false;
    return checkSections();
}

bool MD5AnimationCR::checkSections()
{
    if (int(hierarchy.size()) != jointCount)
        return setError(String("Invalid MD5 hierarchy specified: ", String(uint32_t(hierarchy.size())),
                               String(" joints of ", String(jointCount))));
    if (int(baseFrame.count()) != jointCount)
        return setError(String("Invalid MD5 baseframe specified: ", String(baseFrame.count()),
                               String(" joints of ", String(jointCount))));
    // A later bounds or baseframe section restarts the count of frames.
    if (framesRead != frameCount)
        return setError(
            String("Invalid MD5 frames specified: ", String(framesRead), String(" frames of ", String(frameCount))));
    for (int j = 0; j < jointCount; ++j) {
        const JointData& joint = hierarchy[size_t(j)];
        // Bits 0 to 2 mark animated position axes and bits 3 to 5 rotation axes: flags 63 takes
        // six values, so startIndex 10 needs at least 16 values per frame.
        const int animated = std::popcount(unsigned(joint.flags & 63));
        // A parent below its joint lets buildFrame compose from a transform already built; a
        // negative parent makes a root.
        if (joint.parent >= j || joint.startIndex < 0 || int64_t(joint.startIndex) + animated > valuesPerFrame)
            return setError(String("Invalid MD5 hierarchy specified: joint ", String(j)));
    }
    return true;
}

void MD5AnimationCR::buildFrame(uint32_t f, Array<Transform>& joints) const
{
    const float* frameValues = values.data() + size_t(f) * size_t(valuesPerFrame);
    // Parent indices are offset by what joints already held, because the frame is appended after
    // it.
    const uint32_t first = joints.count();
    joints.setCapacity(first + uint32_t(jointCount));
    for (int j = 0; j < jointCount; ++j) {
        const JointData& joint = hierarchy[size_t(j)];
        const Transform& base = baseFrame[uint32_t(j)];
        Vector3 position = base.get_position();
        const Quaternion& baseRotation = base.get_quaternion();
        float rotation[3] = {baseRotation.x, baseRotation.y, baseRotation.z};
        // Animated components replace base values in order (position x, y, z, then rotation x, y,
        // z), each taking the next value.
        const float* next = frameValues + joint.startIndex;
        if (joint.flags & 1)
            position.x = *next++;
        if (joint.flags & 2)
            position.y = *next++;
        if (joint.flags & 4)
            position.z = *next++;
        for (int axis = 0; axis < 3; ++axis) {
            if (joint.flags & (8 << axis))
                rotation[axis] = *next++;
        }
        // The frame stores only the vector part; md5Rotation rebuilds w.
        Quaternion q = md5Rotation(rotation[0], rotation[1], rotation[2]);
        // Frames store joints relative to their parents; the frame holds model space.
        if (joint.parent >= 0) {
            const Transform& parent = joints[first + uint32_t(joint.parent)];
            position = parent.get_position() + parent.get_quaternion().rotVector3(position);
            q = (parent.get_quaternion() * q).normalized();
        }
        joints.add(Transform(q, position, Vector3(1.0f, 1.0f, 1.0f)));
    }
}

bool MD5AnimationCR::read(BinaryReader* reader, const String& animationName, const SharedPtr<Model>& target, int frames,
                          int joints, int rate, int perFrame)
{
    setInput(reader, target);
    // The pool id joins the model name and the animation name with ':'.
    const String id(model_->name, ":", animationName);
    // An earlier load of the same model left its animation in the pool: share it.
    if (pool_ != nullptr && pool_->hasResource(id)) {
        SharedPtr<Animation> pooled = pool_->getAnimation(id);
        if (pooled && pooled->kind == RK_MODEL_ANIMATION) {
            // The shared animation is used as it is, and the body of this file is left unread.
            model_->animations.insert(animationName, pooled);
            return true;
        }
    }
    // Parsed first: the frame count sizes the animation only once the file has held it.
    if (!parse(reader, frames, joints, perFrame))
        return false;
    SharedPtr<ModelAnimation> animation(new ModelAnimation(animationName, id, uint32_t(frames)));
    for (uint32_t f = 0; f < uint32_t(frames); ++f) {
        ModelKeyFrame& key = animation->keyFrame(f);
        buildFrame(f, key.joints);
        if (f < bounds.size() && bounds[f].set)
            key.bounds = AABox(bounds[f].min, bounds[f].max);
    }
    // At 24 frames and rate 24, timestep is 1/24 and totaltime is 1.0.
    animation->timestep = 1.0f / float(rate);
    animation->totaltime = float(frames) * animation->timestep;
    if (pool_ != nullptr)
        pool_->registerResource(animation.get());
    model_->animations.insert(animationName, SharedPtr<Animation>(animation));
    return true;
}

} // namespace qalder
