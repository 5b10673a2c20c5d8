#include "loaders/sound/OGGLoader.h"

#include "core/Log.h"
#include "core/Memory.h"
#include "resources/Sound.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <cmath>
#include <cstring>
#include <map>

namespace qalder {

namespace {

/// Outcome of one header or audio packet.
enum class PacketResult
{
    Failed,
    Taken,
    Audio,
};

/// The Vorbis decoding state of one load and the PCM it has produced so far.
class OggDecoder
{
public:
    explicit OggDecoder(uint64_t limit) : limit_(limit)
    {
        vorbis_info_init(&info_);
        vorbis_comment_init(&comment_);
    }
    OggDecoder(const OggDecoder&) = delete;
    OggDecoder& operator=(const OggDecoder&) = delete;
    ~OggDecoder()
    {
        if (blockReady_)
            vorbis_block_clear(&block_);
        if (dspReady_)
            vorbis_dsp_clear(&dsp_);
        vorbis_comment_clear(&comment_);
        vorbis_info_clear(&info_);
        memFree(pcm_);
    }

    /// Whether all three headers have been taken and audio can be decoded.
    bool ready() const { return blockReady_; }
    int channels() const { return info_.channels; }
    long rate() const { return info_.rate; }
    uint64_t used() const { return used_; }
    /// Set once the PCM could not grow: no later packet can be kept either.
    bool full() const { return full_; }
    /// Hands over the PCM buffer, which the caller then owns.
    void* takePcm()
    {
        void* pcm = pcm_;
        pcm_ = nullptr;
        used_ = capacity_ = 0;
        return pcm;
    }

    PacketResult headerPacket(ogg_packet& packet);
    PacketResult audioPacket(ogg_packet& packet);

private:
    /// Room for bytes more PCM; false past the limit or when memory runs out.
    bool reserve(uint64_t bytes);

    vorbis_info info_;
    vorbis_comment comment_;
    vorbis_dsp_state dsp_;
    vorbis_block block_;
    bool dspReady_ = false;
    bool blockReady_ = false;
    uint32_t packetCount_ = 0;
    uint8_t* pcm_ = nullptr;
    uint64_t used_ = 0;
    uint64_t capacity_ = 0;
    uint64_t limit_;
    bool full_ = false;
};

PacketResult OggDecoder::headerPacket(ogg_packet& packet)
{
    if (packetCount_ >= 3)
        return PacketResult::Audio;
    ++packetCount_;
    if (packetCount_ == 1 && vorbis_synthesis_idheader(&packet) != 1) {
        Logger::warning("Invalid format header");
        return PacketResult::Failed;
    }
    if (vorbis_synthesis_headerin(&info_, &comment_, &packet) != 0) {
        Logger::warning("Failed to initialize header info: vorbis_synthesis_headerin");
        return PacketResult::Failed;
    }
    if (packetCount_ == 3) {
        if (vorbis_synthesis_init(&dsp_, &info_) != 0) {
            Logger::warning("Failed to initialize dsp: vorbis_synthesis_init");
            return PacketResult::Failed;
        }
        dspReady_ = true;
        if (vorbis_block_init(&dsp_, &block_) != 0) {
            Logger::warning("Failed to initialize block: vorbis_block_init");
            return PacketResult::Failed;
        }
        blockReady_ = true;
    }
    return PacketResult::Taken;
}

bool OggDecoder::reserve(uint64_t bytes)
{
    const uint64_t needed = used_ + bytes;
    if (needed > limit_) {
        Logger::warning("Decoded sound too long: more PCM than one sound can hold");
        full_ = true;
        return false;
    }
    if (needed <= capacity_)
        return true;
    const uint64_t capacity = OGGLoader::pcmCapacityFor(needed);
    void* grown = memRealloc(pcm_, size_t(capacity_), size_t(capacity));
    if (grown == nullptr) {
        Logger::warning("Out of memory decoding sound");
        full_ = true;
        return false;
    }
    pcm_ = static_cast<uint8_t*>(grown);
    capacity_ = capacity;
    return true;
}

PacketResult OggDecoder::audioPacket(ogg_packet& packet)
{
    ++packetCount_;
    if (vorbis_synthesis(&block_, &packet) != 0) {
        Logger::warning("Failed to decode block: vorbis_synthesis");
        return PacketResult::Failed;
    }
    if (vorbis_synthesis_blockin(&dsp_, &block_) != 0) {
        Logger::warning("Failed to submit block to reassembly layer: vorbis_synthesis_blockin");
        return PacketResult::Failed;
    }
    float** samples = nullptr;
    const int count = vorbis_synthesis_pcmout(&dsp_, &samples);
    const int channelCount = info_.channels;
    const uint64_t bytes = uint64_t(count) * uint64_t(channelCount) * 2;
    if (!reserve(bytes))
        return PacketResult::Failed;
    auto* out = reinterpret_cast<int16_t*>(pcm_ + used_);
    for (int i = 0; i < count; ++i) {
        for (int c = 0; c < channelCount; ++c) {
            const int16_t sample = OGGLoader::toPcm16(samples[c][i]);
            std::memcpy(out++, &sample, 2);
        }
    }
    used_ += bytes;
    if (vorbis_synthesis_read(&dsp_, count) != 0) {
        Logger::warning("Failed to inform vorbis decoder of new used samples: vorbis_synthesis_read");
        return PacketResult::Failed;
    }
    return PacketResult::Taken;
}

/// libogg's sync state for one load.
class OggSync
{
public:
    OggSync() { ok_ = ogg_sync_init(&state_) == 0; }
    OggSync(const OggSync&) = delete;
    OggSync& operator=(const OggSync&) = delete;
    ~OggSync() { ogg_sync_clear(&state_); }

    bool ok() const { return ok_; }

    /// The next page: false at the end of the data or when libogg fails.
    bool nextPage(std::istream& stream, ogg_page& page)
    {
        while (ogg_sync_pageout(&state_, &page) != 1) {
            char* buffer = ogg_sync_buffer(&state_, 4096);
            if (buffer == nullptr) {
                Logger::warning("Couldn't create buffer: ogg_sync_buffer");
                return false;
            }
            stream.read(buffer, 4096);
            const std::streamsize count = stream.gcount();
            if (count <= 0)
                return false;
            if (ogg_sync_wrote(&state_, long(count)) != 0) {
                Logger::warning("Failed to write buffer: ogg_sync_wrote");
                return false;
            }
        }
        return true;
    }

private:
    ogg_sync_state state_;
    bool ok_ = false;
};

/// The stream state of one logical Ogg stream.
struct OggStream
{
    explicit OggStream(int serial) { ok = ogg_stream_init(&state, serial) == 0; }
    OggStream(const OggStream&) = delete;
    OggStream& operator=(const OggStream&) = delete;
    ~OggStream()
    {
        if (ok)
            ogg_stream_clear(&state);
    }

    ogg_stream_state state;
    bool ok = false;
};

/// Whether the stream's first packet, once its page is in, is a Vorbis identification header.
/// The packet stays in the stream.
bool opensVorbis(OggStream& stream)
{
    ogg_packet packet;
    return ogg_stream_packetpeek(&stream.state, &packet) == 1 && vorbis_synthesis_idheader(&packet) == 1;
}

} // namespace

int16_t OGGLoader::toPcm16(float sample)
{
    const float value = std::floor(sample * 32767.0f + 0.5f);
    // Clamped as a float: a huge or NaN sample must not reach the integer conversion.
    if (value >= 32767.0f)
        return 32767;
    if (value <= -32768.0f)
        return -32768;
    return value == value ? int16_t(value) : 0;
}

uint64_t OGGLoader::pcmCapacityFor(uint64_t bytes)
{
    uint64_t capacity = 1;
    while (capacity < bytes)
        capacity <<= 1;
    return capacity;
}

SharedPtr<Resource> OGGLoader::Load(std::istream& stream, const String& id)
{
    OggSync sync;
    if (!sync.ok()) {
        Logger::warning("Couldn't initialize: ogg_sync_state");
        return SharedPtr<Resource>();
    }
    OggDecoder decoder(pcmLimit);
    // Only the first Vorbis stream is decoded: a multiplexed video's other streams and the
    // later links of a chained file have other formats or rates.
    std::map<int, OggStream> candidates;
    OggStream* vorbis = nullptr;
    bool sawStream = false;
    bool status = false;

    ogg_page page;
    while (sync.nextPage(stream, page)) {
        const int serial = ogg_page_serialno(&page);
        if (vorbis == nullptr) {
            // Only a beginning page opens a stream; pages before one belong to nothing.
            if (ogg_page_bos(&page) == 0)
                continue;
            sawStream = true;
            candidates.erase(serial);
            OggStream& candidate = candidates.try_emplace(serial, serial).first->second;
            if (!candidate.ok || ogg_stream_pagein(&candidate.state, &page) != 0 || !opensVorbis(candidate))
                continue;
            vorbis = &candidate;
        } else if (ogg_stream_check(&vorbis->state) != 0 || serial != vorbis->state.serialno ||
                   ogg_page_bos(&page) != 0 || ogg_stream_pagein(&vorbis->state, &page) != 0) {
            continue;
        }

        // The packets of this page, and one a failed audio packet left from the page before.
        for (;;) {
            ogg_packet packet;
            const int taken = ogg_stream_packetout(&vorbis->state, &packet);
            if (taken == 0) {
                status = true;
                break;
            }
            if (taken < 0)
                break;
            const PacketResult header = decoder.headerPacket(packet);
            if (header == PacketResult::Failed)
                return SharedPtr<Resource>(); // The decoder is not ready for audio packets.
            if (header == PacketResult::Taken)
                continue;
            const PacketResult audio = decoder.audioPacket(packet);
            status = audio == PacketResult::Taken;
            if (decoder.full())
                return SharedPtr<Resource>();
            if (!status)
                break;
        }
    }

    if (vorbis == nullptr) {
        Logger::warning(sawStream ? "Invalid format header" : "No Ogg stream found");
        return SharedPtr<Resource>();
    }
    if (!status)
        return SharedPtr<Resource>();
    if (!decoder.ready()) {
        Logger::warning("Invalid format header: the Vorbis headers are incomplete");
        return SharedPtr<Resource>();
    }
    const auto size = uint32_t(decoder.used());
    return SharedPtr<Resource>(new Sound(id, decoder.channels(), int(decoder.rate()), 16, decoder.takePcm(), size));
}

} // namespace qalder
