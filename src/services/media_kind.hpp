// Whether a file is one the page plays or shows (video, audio or an image),
// told by its first bytes alone: a file's name says nothing of what it holds,
// so a key or a document renamed "clip.mp4" is not media, and a recording
// under any name is. Any thread; reads at most kMediaHeadBytes of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace velquin::media_server {

// How many leading bytes `looks_like_media` needs to decide.
inline constexpr size_t kMediaHeadBytes = 12;

// Whether `head` (a file's first bytes, fewer when the file is shorter)
// begins like one of the containers the page loads: MP4, MOV, M4A (ISO base
// media), WebM and Matroska, WAV, WebP, Ogg, FLAC, MP3 (with or without an
// ID3 tag), AAC (ADTS), PNG, JPEG and GIF.
bool looks_like_media(std::span<const uint8_t> head);

// Whether `path` is a regular file whose first bytes look like media. A file
// that is missing, unreadable, not a regular file or too short is not.
bool is_media_file(const std::string& path);

}  // namespace velquin::media_server
