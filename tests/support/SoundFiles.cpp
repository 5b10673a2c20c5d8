/*
 * Builds sound files in memory for loader tests: little-endian RIFF/WAVE files, Ogg Vorbis page
 * sequences encoded through libvorbis, Ogg streams of arbitrary packets, and interleaved sine
 * samples. Each Ogg helper returns its pages as separate strings, so callers can concatenate them
 * into a chained file or interleave them to multiplex streams.
 */
#include "tests/support/SoundFiles.h"

#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstring>

namespace qalder::test {

namespace {

// Low byte first, as RIFF requires; put32 writes its low half first in the same way.
void put16(std::string& out, uint16_t value)
{
    out.push_back(char(value & 0xff));
    out.push_back(char(value >> 8));
}

void put32(std::string& out, uint32_t value)
{
    put16(out, uint16_t(value & 0xffff));
    put16(out, uint16_t(value >> 16));
}

std::string pageBytes(const ogg_page& page)
{
    return std::string(reinterpret_cast<const char*>(page.header), size_t(page.header_len)) +
           std::string(reinterpret_cast<const char*>(page.body), size_t(page.body_len));
}

} // namespace

std::string wavFile(uint16_t audioFormat, uint16_t channels, uint32_t sampleRate, uint16_t bitsPerSample,
                    const std::string& data)
{
    std::string out = "RIFF";
    // The RIFF size counts everything after this field: 4 bytes of WAVE, 24 of format chunk and 8
    // of data header, 36 in all, plus the data, so 100 data bytes give 136.
    put32(out, uint32_t(36 + data.size()));
    out += "WAVEfmt ";
    put32(out, 16);
    put16(out, audioFormat);
    put16(out, channels);
    put32(out, sampleRate);
    // Two 16-bit channels give a block of 4 bytes and, at 44100 Hz, a byte rate of 176400.
    const uint16_t blockAlign = uint16_t(channels * bitsPerSample / 8);
    put32(out, sampleRate * blockAlign);
    put16(out, blockAlign);
    put16(out, bitsPerSample);
    out += "data";
    put32(out, uint32_t(data.size()));
    return out + data;
}

std::vector<std::string> oggVorbisPages(const VorbisStream& stream)
{
    vorbis_info info;
    vorbis_info_init(&info);
    vorbis_encode_init_vbr(&info, stream.channels, stream.rate, 0.4f);
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state os;
    ogg_stream_init(&os, stream.serial);

    std::vector<std::string> pages;
    ogg_page page;
    ogg_packet headers[3];
    vorbis_analysis_headerout(&dsp, &comment, &headers[0], &headers[1], &headers[2]);
    // Declared outside the loop so the replacement bytes stay alive through the flush below; the
    // garbage keeps the packet's length, so only its content is broken.
    std::string garbage;
    for (int i = 0; i < 3; ++i) {
        if (i == stream.brokenHeader) {
            garbage.assign(size_t(headers[i].bytes), '\x5a');
            headers[i].packet = reinterpret_cast<unsigned char*>(garbage.data());
        }
        ogg_stream_packetin(&os, &headers[i]);
    }
    // Flushing here puts the three headers on pages of their own before any audio packet enters
    // the stream.
    while (ogg_stream_flush(&os, &page) != 0)
        pages.push_back(pageBytes(page));

    const int frames = int(stream.samples.size() / size_t(stream.channels));
    // Feeds 1024 frames at a time: 2500 frames go as 1024, 1024 and 452, and the next pass, with a
    // count of zero or less, tells the encoder the input has ended, drains its last packets and
    // breaks.
    for (int start = 0;; start += 1024) {
        const int count = std::min(1024, frames - start);
        if (count > 0) {
            float** buffer = vorbis_analysis_buffer(&dsp, count);
            for (int i = 0; i < count; ++i)
                for (int c = 0; c < stream.channels; ++c)
                    buffer[c][i] = stream.samples[size_t(start + i) * size_t(stream.channels) + size_t(c)];
        }
        vorbis_analysis_wrote(&dsp, count > 0 ? count : 0);
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
                ogg_stream_packetin(&os, &packet);
                while (ogg_stream_pageout(&os, &page) != 0)
                    pages.push_back(pageBytes(page));
            }
        }
        if (count <= 0)
            break;
    }
    // Emits whatever the final packets left on a partial page.
    while (ogg_stream_flush(&os, &page) != 0)
        pages.push_back(pageBytes(page));

    ogg_stream_clear(&os);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return pages;
}

std::string oggVorbisFile(const std::vector<VorbisStream>& streams)
{
    std::string out;
    for (const VorbisStream& stream : streams)
        for (const std::string& page : oggVorbisPages(stream))
            out += page;
    return out;
}

std::vector<std::string> oggForeignPages(int serial, const std::string& packetBytes)
{
    ogg_stream_state os;
    ogg_stream_init(&os, serial);
    // A local copy, since the packet needs a mutable pointer.
    std::string bytes = packetBytes;
    ogg_packet packet{};
    packet.packet = reinterpret_cast<unsigned char*>(bytes.data());
    packet.bytes = long(bytes.size());
    packet.b_o_s = 1;
    std::vector<std::string> pages;
    ogg_page page;
    ogg_stream_packetin(&os, &packet);
    while (ogg_stream_flush(&os, &page) != 0)
        pages.push_back(pageBytes(page));
    // The same bytes go in again as packet 1, marked end of stream, and are flushed onto the
    // second page.
    packet.b_o_s = 0;
    packet.e_o_s = 1;
    packet.packetno = 1;
    packet.granulepos = 1;
    ogg_stream_packetin(&os, &packet);
    while (ogg_stream_flush(&os, &page) != 0)
        pages.push_back(pageBytes(page));
    ogg_stream_clear(&os);
    return pages;
}

std::vector<float> sineSamples(int channels, long rate, int frames, float frequency, float amplitude)
{
    std::vector<float> samples;
    samples.reserve(size_t(frames) * size_t(channels));
    for (int i = 0; i < frames; ++i) {
        // 6.2831853 is 2π, so at 44100 Hz a 441 Hz wave repeats every 100 frames; every channel of
        // a frame gets the same value.
        const float value = amplitude * std::sin(6.2831853f * frequency * float(i) / float(rate));
        for (int c = 0; c < channels; ++c)
            samples.push_back(value);
    }
    return samples;
}

} // namespace qalder::test
