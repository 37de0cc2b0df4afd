#!/usr/bin/env bash
# Makes the small MP4 clips that the MP4 parser's tests read and compare with
# ffprobe. Usage: scripts/make-test-media.sh OUTPUT_DIR
# Every clip lasts about one second at 160x90 (a height that is not a multiple
# of 16, so the SPS carries cropping) to keep the build fast. The directory is
# made afresh, so clips never outlive a change of this script.
set -euo pipefail
out=${1:?output directory}
rm -rf "$out"
mkdir -p "$out"
# shellcheck source=scripts/media-encoding.sh
source "$(dirname "$0")/media-encoding.sh"

# The conformance clips are checked in, made once by
# scripts/make-conformance-clips.sh; the other clips build on some of them.
cp "$(dirname "$0")/../tests/util/qnv/conformance/"*.mp4 "$(dirname "$0")/../tests/util/qnv/conformance/"*.mov "$out/"

make fps60.mp4 -f lavfi -i "testsrc=size=160x90:rate=60:duration=1" "${baseline[@]}" -g 30
make fps59_94.mp4 -f lavfi -i "testsrc=size=160x90:rate=60000/1001:duration=1" "${baseline[@]}" -g 30
make video_only.mp4 "${video[@]}" "${baseline[@]}"
# The rotation goes into the track header's matrix only when the stream is
# copied, not while it is encoded.
make rotated.mp4 -i "$out/video_only.mp4" -c copy -metadata:s:v:0 rotate=90
make opus.mp4 "${video[@]}" -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=1" "${baseline[@]}" -c:a libopus -b:a 32k -ac 2
# Audio that is not AAC in a movie file.
make mp3.mp4 "${video[@]}" "${audio[@]}" "${baseline[@]}" -c:a libmp3lame -b:a 64k -ac 2
# High 4:4:4 Predictive: the decoder reads it, but its pictures are not
# 4:2:0, so none can be shown.
high444=(-c:v libx264 -threads 3 -pix_fmt yuv444p -profile:v high444 -g 15 -keyint_min 15 -sc_threshold 0)
make high444.mp4 "${video[@]}" "${audio[@]}" "${high444[@]}" "${aac[@]}"
# Codings other than H.264, which no decoder of the engine reads: HEVC
# (under 'hvc1'), AV1 and MPEG-4 Visual ('mp4v').
make hevc.mp4 "${video[@]}" "${audio[@]}" -c:v libx265 -pix_fmt yuv420p -tag:v hvc1 \
  -x265-params log-level=error:pools=1:frame-threads=1 "${aac[@]}"
make av1.mp4 "${video[@]}" "${audio[@]}" -c:v libaom-av1 -pix_fmt yuv420p -cpu-used 8 -threads 1 "${aac[@]}"
make mpeg4.mp4 "${video[@]}" "${audio[@]}" -c:v mpeg4 "${aac[@]}"
# The picture grows mid-stream: two raw streams joined, so the second's
# parameter sets travel in its samples while the sample entry keeps the
# first's.
ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "testsrc=size=160x90:rate=30:duration=0.5" \
  "${baseline[@]}" -f h264 "$out/small.h264"
ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "testsrc=size=320x180:rate=30:duration=0.5" \
  "${baseline[@]}" -threads 6 -f h264 "$out/large.h264"
cat "$out/small.h264" "$out/large.h264" >"$out/joined.h264"
make resolution_change.mp4 -framerate 30 -i "$out/joined.h264" -c copy
rm "$out/small.h264" "$out/large.h264" "$out/joined.h264"
# Twelve seconds at 10 frames a second, for playback that runs past several
# 5-second marks (the media view's video events).
make twelve_seconds.mp4 -f lavfi -i "testsrc=size=160x90:rate=10:duration=12" \
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=12" "${baseline[@]}" "${aac[@]}" -movflags +faststart

# A clip played again and again: two seconds of 48 kHz AAC (an edit list
# puts its priming packet before 0) under 65 frames of video, so each play's
# audio ends before its video does.
make loop_aac_48k.mp4 -f lavfi -i "testsrc=size=160x90:rate=30:duration=2.15" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=2" "${baseline[@]}" "${aac[@]}"

# A looped clip whose audio outlasts its video: 65 frames of video under
# 2.5 s of 48 kHz AAC, 119 packets, whose edit list runs 2.5 s from the
# priming packet's end (media time 1024), so the last packet's padding
# lies past the edit's end and the movie lasts as long as its audio.
make loop_aac_past_video.mp4 -f lavfi -i "testsrc=size=160x90:rate=30:duration=2.15" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=2.5" "${baseline[@]}" "${aac[@]}"

# Remote playback: four seconds whose noise keeps the bitrate up, so a
# download takes several ranges; header first and header last.
remote=(-f lavfi -i "testsrc=size=160x90:rate=30:duration=4,noise=alls=30:allf=t" \
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=4" "${baseline[@]}" -b:v 400k "${aac[@]}")
make remote_moov_first.mp4 "${remote[@]}" -movflags +faststart
make remote_moov_last.mp4 "${remote[@]}"
make audio_only.mp4 "${audio[@]}" "${aac[@]}"

# A picture four times the size it is drawn at, as in a small ad slot: a
# moving zone plate, whose rings grow finer up to the pixel outwards, alias
# wherever a drawing skips texels.
make large_640x360.mp4 -f lavfi -i "nullsrc=size=640x360:rate=30:duration=0.5,format=yuv420p,geq=lum='128+96*sin((X*X+Y*Y)/400+10*T)':cb='128+48*sin(X/9)':cr='128+48*cos(Y/7)'" \
  "${baseline[@]}" -threads 11 -b:v 2M

# ---- DASH presentations ----
# Each presentation is written by ffmpeg's dash muxer, then reshaped into
# what the engine's manifest reader reads: SegmentTemplate with $Time$
# (dash_template, in media-encoding.sh) or one fragmented file per
# representation addressed by SegmentBase (dash_base), both taking the
# folder and ffmpeg's input and encoding arguments; or SegmentList, as
# ffmpeg writes it (dash_list, the same arguments) or with a template
# presentation's timeline (dash_list_timeline).

# The byte offset and size of each top-level box, one "type offset size" a line.
boxes() {
  local file=$1 offset=0 total
  total=$(stat -c %s "$file")
  while [ "$offset" -lt "$total" ]; do
    read -r s1 s2 s3 s4 t1 t2 t3 t4 < <(od -An -tu1 -j "$offset" -N 8 "$file")
    local size=$(((s1 << 24) | (s2 << 16) | (s3 << 8) | s4))
    printf '%b %d %d\n' "\\$(printf %03o "$t1")\\$(printf %03o "$t2")\\$(printf %03o "$t3")\\$(printf %03o "$t4")" \
      "$offset" "$size"
    [ "$size" -gt 0 ] || break
    offset=$((offset + size))
  done
}
segment_base() {
  local file=$1 moov_end sidx_start sidx_end
  moov_end=$(boxes "$file" | awk '$1 == "moov" { print $2 + $3 - 1 }')
  read -r sidx_start sidx_end < <(boxes "$file" | awk '$1 == "sidx" { print $2, $2 + $3 - 1 }')
  printf '<SegmentBase indexRange="%d-%d"><Initialization range="0-%d" /></SegmentBase>' \
    "$sidx_start" "$sidx_end" "$moov_end"
}

# SegmentBase: one fragmented file per representation with a segment index
# ('sidx') after the movie box. ffmpeg lists the fragments as a SegmentList
# of byte ranges; the reader takes the file's BaseURL with the index range
# and the initialization range (ftyp and moov) instead.
dash_base() {
  local base=$1 file id
  shift
  mkdir -p "$base"
  ffmpeg -nostdin -hide_banner -loglevel error -y "$@" -single_file 1 \
    -single_file_name 'rep-$RepresentationID$.mp4' -global_sidx 1 -f dash "$base/ffmpeg.mpd"
  for file in "$base"/rep-*.mp4; do
    id=${file##*/rep-}
    id=${id%.mp4}
    segment_base "$file" >"$base/segment_base_$id"
  done
  awk -v dir="$base" '
    /<Representation / { match($0, /id="[^"]*"/); id = substr($0, RSTART + 4, RLENGTH - 5) }
    /<SegmentList / {
      skipping = 1
      getline line < (dir "/segment_base_" id)
      print "\t\t\t\t" line
      next
    }
    skipping && /<\/SegmentList>/ { skipping = 0; next }
    skipping { next }
    { print }' "$base/ffmpeg.mpd" >"$base/manifest.mpd"
  rm "$base/ffmpeg.mpd" "$base"/segment_base_*
}

# SegmentList as ffmpeg writes it: one URL per segment and the list's
# @duration, no timeline.
dash_list() {
  local list=$1
  shift
  mkdir -p "$list"
  ffmpeg -nostdin -hide_banner -loglevel error -y "$@" -use_template 0 \
    -init_seg_name 'init-$RepresentationID$.m4s' -media_seg_name 'seg-$RepresentationID$-$Number$.m4s' \
    -f dash "$list/manifest.mpd"
}

# SegmentList with a SegmentTimeline: a SegmentTemplate presentation's
# segments listed by URL beside the same timeline, in a copy of its folder.
dash_list_timeline() {
  local template=$1 list=$2
  rm -rf "$list"
  cp -r "$template" "$list"
  awk '
    function attribute(name) {
      return match($0, " " name "=\"[^\"]*\"") ? substr($0, RSTART + length(name) + 3, RLENGTH - length(name) - 4) : ""
    }
    /<SegmentTemplate / {
      indent = substr($0, 1, match($0, /</) - 1)
      media = attribute("media")
      printf "%s<SegmentList timescale=\"%s\">\n", indent, attribute("timescale")
      printf "%s\t<Initialization sourceURL=\"%s\" />\n", indent, attribute("initialization")
      urls = ""
      next
    }
    /<S / {
      url = media
      sub(/\$Time\$/, attribute("t"), url)
      urls = urls sprintf("%s\t<SegmentURL media=\"%s\" />\n", indent, url)
    }
    /<\/SegmentTimeline>/ { print; printf "%s", urls; next }
    /<\/SegmentTemplate>/ { sub(/SegmentTemplate/, "SegmentList") }
    { print }' "$template/manifest.mpd" >"$list/manifest.mpd"
}

dash_sections="id=0,streams=v id=1,streams=a"

# Two seconds in 1-second segments: video at 320x180 and 160x90, and AAC
# audio.
dash_inputs=(-f lavfi -i "testsrc=size=320x180:rate=30:duration=2" -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=2"
  -map 0:v -map 0:v -map 1:a "${baseline[@]}" -threads:v:0 6 -g 30 -keyint_min 30 -b:v:0 300k -s:v:0 320x180
  -b:v:1 120k -s:v:1 160x90 "${aac[@]}" -seg_duration 1 -adaptation_sets "$dash_sections")
dash_template "$out/dash/template" "${dash_inputs[@]}"
dash_base "$out/dash/base" "${dash_inputs[@]}"

# Quality switches: four seconds of one picture at two bitrates far apart
# (noise keeps the high one high), key frames on every second in both, so
# a switch may land on any segment boundary.
switch_inputs=(-f lavfi -i "testsrc=size=160x90:rate=30:duration=4,noise=alls=20:allf=t"
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=4" -map 0:v -map 0:v -map 1:a "${baseline[@]}"
  -g 30 -keyint_min 30 -force_key_frames "expr:gte(t,n_forced*1)" -b:v:0 400k -b:v:1 60k "${aac[@]}"
  -seg_duration 1 -adaptation_sets "$dash_sections")
dash_template "$out/dash/switch_template" "${switch_inputs[@]}"
dash_base "$out/dash/switch_base" "${switch_inputs[@]}"
dash_list "$out/dash/switch_list" "${switch_inputs[@]}"
dash_list_timeline "$out/dash/switch_template" "$out/dash/switch_list_timeline"

# B-frames (main profile), whose reordering delay the init segment's edit
# list takes off, as it takes off the audio's priming; video segments of a
# 1.5-second group of pictures beside 1-second audio segments.
bframes_inputs=(-f lavfi -i "testsrc=size=160x90:rate=30:duration=3"
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=3" -map 0:v -map 1:a
  -c:v libx264 -threads 3 -pix_fmt yuv420p -profile:v main -bf 2 -g 45 -keyint_min 45 -sc_threshold 0 "${aac[@]}"
  -seg_duration 1 -adaptation_sets "$dash_sections")
dash_template "$out/dash/bframes_template" "${bframes_inputs[@]}"
dash_base "$out/dash/bframes_base" "${bframes_inputs[@]}"
dash_list_timeline "$out/dash/bframes_template" "$out/dash/bframes_list_timeline"

# Ten seconds of 30-frame video beside eleven of 48 kHz AAC in 1-second
# segments: the audio's tenth segment ends with the packet under way at ten
# seconds, so a stream cut after ten segments ends with its audio.
live_end_inputs=(-f lavfi -i "testsrc=size=160x90:rate=30:duration=10"
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=11" -map 0:v -map 1:a "${baseline[@]}" -g 30
  -keyint_min 30 "${aac[@]}" -seg_duration 1 -adaptation_sets "$dash_sections")
dash_template "$out/dash/live_end_template" "${live_end_inputs[@]}"
# Its video with four B-frames between every two others (main profile; the
# encoder does not choose), beside the same audio segments (the muxer would
# cut the audio elsewhere beside other video). The stream ends with its last
# frame coded before the three shown before it: a decoder holds it back,
# with the frame before it, until more come or it is told the stream ended.
dash_template "$out/dash/live_end_bframes_template" -f lavfi -i "testsrc=size=160x90:rate=30:duration=10" \
  -c:v libx264 -threads 3 -pix_fmt yuv420p -profile:v main -bf 4 -b_strategy 0 -g 30 -keyint_min 30 \
  -sc_threshold 0 -seg_duration 1
cp "$out/dash/live_end_template/init-1.m4s" "$out/dash/live_end_template/seg-1-"*.m4s \
  "$out/dash/live_end_bframes_template/"

# High 4:4:4 Predictive video (see high444.mp4) beside AAC audio, in
# 1-second segments.
high444_inputs=(-f lavfi -i "testsrc=size=160x90:rate=30:duration=2"
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=2" -map 0:v -map 1:a "${high444[@]}" "${aac[@]}"
  -seg_duration 1 -adaptation_sets "$dash_sections")
dash_template "$out/dash/high444_template" "${high444_inputs[@]}"
dash_base "$out/dash/high444_base" "${high444_inputs[@]}"

# Three picture sizes of one stream (as a ladder of 1080, 720 and 360 lines
# is, at a fraction of the size) in 2-second segments, a key frame opening
# each: a switch changes the decoder's format as well as the bit rate.
ladder_inputs=(-f lavfi -i "testsrc=size=320x180:rate=30:duration=6"
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=6" -map 0:v -map 0:v -map 0:v -map 1:a "${baseline[@]}"
  -g 60 -keyint_min 60 -force_key_frames "expr:gte(t,n_forced*2)"
  -threads:v:0 6 -s:v:0 320x180 -b:v:0 400k -threads:v:1 4 -s:v:1 256x144 -b:v:1 200k -s:v:2 160x90 -b:v:2 80k
  "${aac[@]}" -seg_duration 2 -adaptation_sets "$dash_sections")
dash_base "$out/dash/ladder_base" "${ladder_inputs[@]}"
# A ladder of three sizes under a $Time$ template, eight seconds in four
# 2-second segments beside audio, each rung's picture told apart from the
# others' at a glance (the middle one's hue turned, the smallest one's
# negated), so a frame shown is known to be the right rung's and time's.
sizes_inputs=(-f lavfi -i "testsrc=size=160x90:rate=30:duration=8"
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=8"
  -filter_complex "[0:v]split=3[large][middle][small];[middle]scale=128:72,hue=h=120[middle_tinted];[small]scale=96:54,negate[small_negated]"
  -map "[large]" -map "[middle_tinted]" -map "[small_negated]" -map 1:a "${baseline[@]}"
  -g 60 -keyint_min 60 -force_key_frames "expr:gte(t,n_forced*2)" -threads:v:1 2 -threads:v:2 2
  -b:v:0 400k -b:v:1 200k -b:v:2 80k "${aac[@]}" -seg_duration 2 -adaptation_sets "$dash_sections")
dash_template "$out/dash/ladder_template" "${sizes_inputs[@]}"

# Segments longer than the list says: ffmpeg writes its 0.4-second target as
# the list's @duration and 3.0 s as the presentation's, and cuts at the key
# frames, one each 0.5 s: six segments of 0.5 s each.
long_segment_inputs=(-f lavfi -i "testsrc=size=160x90:rate=30:duration=3" -map 0:v "${baseline[@]}"
  -use_timeline 0 -seg_duration 0.4)
dash_list "$out/dash/long_segments_list" "${long_segment_inputs[@]}"

# The same list saying 0.6 s: its segments, 0.5 s each, are shorter than the
# list says, so taken at its word it would end 0.6 s after the presentation.
cp -r "$out/dash/long_segments_list" "$out/dash/overlong_duration_list"
sed -i 's/duration="400000"/duration="600000"/' "$out/dash/overlong_duration_list/manifest.mpd"

# Segments of 0.5 and 1.0 s in turn under ffmpeg's 0.4-second target: the
# muxer cuts at the key frames forced here, so no even share of the
# presentation says where each starts.
unequal_segment_inputs=(-f lavfi -i "testsrc=size=160x90:rate=30:duration=8" -map 0:v "${baseline[@]}"
  -force_key_frames 0,0.5,1.5,2.0,3.0,3.5,4.5,5.0,6.0,6.5,7.5 -g 300 -sc_threshold 0 -use_timeline 0
  -seg_duration 0.4)
dash_list "$out/dash/unequal_segments_list" "${unequal_segment_inputs[@]}"
# The same segments listed at 0.74 s: the presentation cuts the last short,
# and every other segment starts a little after the list says.
cp -r "$out/dash/unequal_segments_list" "$out/dash/cut_short_list"
sed -i 's/duration="400000"/duration="740000"/' "$out/dash/cut_short_list/manifest.mpd"
# Nine segments under the same target, spread to 0.889 s each: a first
# segment of 4 s then eight of 0.5 s, and eight of 0.5 s then a last of 4 s.
# A seek steps back over several segments, or lands far into a long one.
long_segment_edge_inputs() {
  printf '%s\n' -f lavfi -i "testsrc=size=160x90:rate=30:duration=8" -map 0:v "${baseline[@]}" \
    -force_key_frames "$1" -g 300 -sc_threshold 0 -use_timeline 0 -seg_duration 0.4
}
mapfile -t long_first_inputs < <(long_segment_edge_inputs 0,4.0,4.5,5.0,5.5,6.0,6.5,7.0,7.5)
dash_list "$out/dash/long_first_segment_list" "${long_first_inputs[@]}"
mapfile -t long_last_inputs < <(long_segment_edge_inputs 0,0.5,1.0,1.5,2.0,2.5,3.0,3.5,4.0)
dash_list "$out/dash/long_last_segment_list" "${long_last_inputs[@]}"

# ---- Seeks one after another ----
# The first-segment-of-4-s presentation with its segments' own times: a
# timeline under a template, and the same timeline beside a list of URLs.
# A seek issued before the one before it has fetched anything finds no
# frame in memory to tell where the stream is.
dash_template "$out/dash/long_first_segment_template" "${long_first_inputs[@]}"
dash_list_timeline "$out/dash/long_first_segment_template" "$out/dash/long_first_segment_list_timeline"
# ---- end of seeks one after another ----

# Video segments of exactly the list's 2 s (in the video's own timescale)
# beside audio that runs on a little: the presentation is 27 ms longer than
# the video's five segments, less than a frame.
matching_segment_inputs=(-f lavfi -i "testsrc=size=160x90:rate=30:duration=10"
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=10.02" -map 0:v -map 1:a "${baseline[@]}"
  -g 60 -keyint_min 60 -force_key_frames "expr:gte(t,n_forced*2)" "${aac[@]}" -use_timeline 0 -seg_duration 2
  -adaptation_sets "$dash_sections")
dash_list "$out/dash/matching_segments_list" "${matching_segment_inputs[@]}"
sed -i -e 's/mediaPresentationDuration="PT10.0S"/mediaPresentationDuration="PT10.027S"/' \
  -e '0,/timescale="1000000" duration="2000000"/s//timescale="15360" duration="30720"/' \
  "$out/dash/matching_segments_list/manifest.mpd"

# Opus audio in each mapping family: mono and stereo (family 0), 5.1 (family
# 1, the surround order) and four channels each coded alone (family 255),
# two seconds in 1-second segments of fragmented MP4 (for Opus the muxer
# would write WebM otherwise).
opus_inputs() {
  printf '%s\n' -f lavfi -i "testsrc=size=160x90:rate=30:duration=2" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=2" -map 0:v -map 1:a "${baseline[@]}" -g 30 \
    -keyint_min 30 -c:a libopus -b:a 48k -ac "$@" -dash_segment_type mp4 -seg_duration 1 \
    -adaptation_sets "$dash_sections"
}
for opus in "opus_mono 1" "opus_stereo 2" "opus_surround 6" "opus_discrete 4 -mapping_family 255"; do
  read -r name channels family_option <<<"$opus"
  mapfile -t inputs < <(opus_inputs "$channels" ${family_option:+$family_option})
  dash_template "$out/dash/$name" "${inputs[@]}"
done

# The stereo presentation as a packager that leaves the pre-skip to the
# decoder writes it: no edit list on the audio, its 'edts' box made a 'free'
# one of the same size, so every other byte stays where it was.
cp -r "$out/dash/opus_stereo" "$out/dash/opus_stereo_unedited"
edts_offset=$(grep -obUa edts "$out/dash/opus_stereo_unedited/init-1.m4s" | head -n 1 | cut -d: -f1)
printf free | dd of="$out/dash/opus_stereo_unedited/init-1.m4s" bs=1 seek="$edts_offset" conv=notrunc status=none

# ---- B-frames as libx264 codes them by default ----
# Up to three B-frames, pyramid and adaptive placement: a frame a seek lands
# on is often coded before the B-frames shown before it, which a decoder
# hands over first while it holds that frame back. The source is testsrc2,
# in whose motion the encoder places B-frames throughout (in testsrc's it
# places few). A one-second clip for the layer alone, and the long first and
# long last segment lists (key frames and segments as above) in this coding.
x264_defaults=(-c:v libx264 -threads 3 -pix_fmt yuv420p)
make x264_defaults.mp4 -f lavfi -i "testsrc2=size=160x90:rate=30:duration=1" "${x264_defaults[@]}"
long_segment_edge_bframes_inputs() {
  printf '%s\n' -f lavfi -i "testsrc2=size=160x90:rate=30:duration=8" -map 0:v "${x264_defaults[@]}" \
    -force_key_frames "$1" -g 300 -sc_threshold 0 -use_timeline 0 -seg_duration 0.4
}
mapfile -t long_first_bframes_inputs < <(long_segment_edge_bframes_inputs 0,4.0,4.5,5.0,5.5,6.0,6.5,7.0,7.5)
dash_list "$out/dash/long_first_segment_bframes_list" "${long_first_bframes_inputs[@]}"
mapfile -t long_last_bframes_inputs < <(long_segment_edge_bframes_inputs 0,0.5,1.0,1.5,2.0,2.5,3.0,3.5,4.0)
dash_list "$out/dash/long_last_segment_bframes_list" "${long_last_bframes_inputs[@]}"
# The long-first-segment key frames in one movie file (an edit list puts
# the B-frames' delay before 0): a seek between two key frames reads from
# the one before, up to four seconds of frames that are not to be shown.
make sparse_keyframes_bframes.mp4 -f lavfi -i "testsrc2=size=160x90:rate=30:duration=8" "${x264_defaults[@]}" \
  -force_key_frames 0,4.0,4.5,5.0,5.5,6.0,6.5,7.0,7.5 -g 300 -sc_threshold 0
# Eight seconds cut at 1.0 s as `ffmpeg -ss 1.0 -c copy` cuts: every frame
# of the first group of pictures (the only one: its key frame is the
# clip's only one) stays, and the video's edit list starts at media time
# 1.0 s (plus the B-frames' delay), inside it; the audio's starts a second
# in, and ends inside its last packet. Seven seconds are shown: the frames
# before the edit are decoded and not shown.
make copy_cut_1s_source.mp4 -f lavfi -i "testsrc2=size=160x90:rate=30:duration=8" \
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=8" "${x264_defaults[@]}" "${aac[@]}"
make copy_cut_1s.mp4 -ss 1.0 -i "$out/copy_cut_1s_source.mp4" -c copy
# The same cut with its header first, so that a download held partway has
# the header and some of the frames.
make copy_cut_1s_moov_first.mp4 -ss 1.0 -i "$out/copy_cut_1s_source.mp4" -c copy -movflags +faststart
rm "$out/copy_cut_1s_source.mp4"
# The remote clip with its header first and no edit lists at all: media
# time is presentation time.
make remote_no_edits.mp4 "${remote[@]}" -movflags +faststart -use_editlist 0

# ---- Movies whose header is not the whole story ----
# Boxes reshaped by scripts/shape-mp4-boxes.py, every other byte left where
# ffmpeg wrote it.
shape() { python3 "$(dirname "$0")/shape-mp4-boxes.py" "$@"; }
# Three seconds at 10 frames a second whose movie header states 888 s.
make header_888s.mp4 -f lavfi -i "testsrc=size=160x90:rate=10:duration=3" \
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=3" "${baseline[@]}" "${aac[@]}"
cp "$out/header_888s.mp4" "$out/malformed_udta.mp4"
shape header-duration "$out/header_888s.mp4" 888
# The same clip with a user-data box ('udta', the movie box's last child)
# whose size runs past the end of the movie box.
shape set-size "$out/malformed_udta.mp4" moov/udta 100000
# An initialization segment alone: the file type and movie boxes of a
# fragmented file, no sample in them, the movie header stating 888 s.
shape keep-top-level "$out/fragmented.mp4" "$out/init_segment_888s.mp4" ftyp moov
shape header-duration "$out/init_segment_888s.mp4" 888
# The same movie box without its announcement of fragments ('mvex' made a
# 'free' box of the same size): empty sample tables, and nothing after them.
cp "$out/init_segment_888s.mp4" "$out/no_samples_888s.mp4"
shape retype "$out/no_samples_888s.mp4" moov/mvex free
# Three seconds at 10 frames a second with AAC, the header first, whose
# samples are not all in the file: the video's last chunk moved to where the
# file ends; the same with the video's media header stating a timescale of
# 0, as a fuzzer leaves it; a user-data box of 8 bytes (its children left in
# the movie box) in a file cut 2,000 bytes short; a movie box whose size
# runs 1,000 bytes past the end of the file.
past_end_inputs=(-f lavfi -i "testsrc=size=160x90:rate=10:duration=3"
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=3" "${baseline[@]}" "${aac[@]}" -movflags +faststart)
make sample_past_end.mp4 "${past_end_inputs[@]}"
cp "$out/sample_past_end.mp4" "$out/udta_cut_short.mp4"
cp "$out/sample_past_end.mp4" "$out/moov_past_end.mp4"
shape chunk-past-end "$out/sample_past_end.mp4" moov/trak/mdia/minf/stbl/stco
cp "$out/sample_past_end.mp4" "$out/sample_past_end_no_timescale.mp4"
shape media-timescale "$out/sample_past_end_no_timescale.mp4" moov/trak/mdia/mdhd 0
shape set-size "$out/udta_cut_short.mp4" moov/udta 8
truncate -s -2000 "$out/udta_cut_short.mp4"
shape set-size "$out/moov_past_end.mp4" moov $(($(stat -c %s "$out/moov_past_end.mp4") + 1000))

# ---- Groups of pictures with B-frames and no edit list ----
# Four seconds, a key frame each second (decoded before it is presented),
# no edit list: the frames keep the encoder's presentation times. Closed
# groups, and open ones whose leading B-frames are presented before their
# key frame and refer to the group before it.
gop_inputs=(-f lavfi -i "testsrc2=size=160x90:rate=30:duration=4" "${x264_defaults[@]}" -g 30 -keyint_min 30
  -sc_threshold 0 -bf 3 -use_editlist 0)
make closed_gop_no_edits.mp4 "${gop_inputs[@]}"
make open_gop_no_edits.mp4 "${gop_inputs[@]}" -x264-params open-gop=1
# Video without an edit list beside audio whose one edit shows 6 s from
# media time 1.0 s: the video alone runs to 8 s.
make audio_edit_video_unedited.mp4 -f lavfi -i "testsrc2=size=160x90:rate=30:duration=8" \
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=8" "${baseline[@]}" -g 30 "${aac[@]}" -use_editlist 0
"$(dirname "$0")/set-edit-list.py" "$out/audio_edit_video_unedited.mp4" soun 6:1.0

# ---- Audio edits that end before the audio does ----
# Every frame a key frame, so that a seek lands on its target through the
# remote asset as through the local one, and both are heard from there.
every_frame_key=("${baseline[@]}" -g 1 -keyint_min 1)
# Eight seconds of video and of 44.1 kHz AAC. The audio's one edit shows 6 s
# from media time 1.0 s: its last 1 s of media (and the 1 s before the edit)
# is never heard, while the video plays on to 8 s.
audio_edit_inputs=(-f lavfi -i "testsrc2=size=160x90:rate=30:duration=8"
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=8" "${every_frame_key[@]}" "${aac[@]}")
make audio_edit_6s_of_8s.mp4 "${audio_edit_inputs[@]}"
"$(dirname "$0")/set-edit-list.py" "$out/audio_edit_6s_of_8s.mp4" soun 6:1.0
# The same media with both tracks' edits cut to 6 s, each from where the
# muxer started it (the audio after its priming packet): the commonest trim.
make edits_end_6s_of_8s.mp4 "${audio_edit_inputs[@]}"
"$(dirname "$0")/set-edit-list.py" "$out/edits_end_6s_of_8s.mp4" vide 6:same
"$(dirname "$0")/set-edit-list.py" "$out/edits_end_6s_of_8s.mp4" soun 6:same
# Audio that stops before the video: 1.2 s of video beside 0.77 s of AAC
# (34 packets, the last one's padding past its edit's end). At 25 frames a
# second the times the tests seek to (0.12, 0.72, 0.76) are frames' times.
make audio_0_77s_of_1_2s.mp4 -f lavfi -i "testsrc2=size=160x90:rate=25:duration=1.2" \
  -f lavfi -t 0.77 -i "sine=frequency=440:sample_rate=44100" "${every_frame_key[@]}" "${aac[@]}"
# Both tracks of the same eight seconds with several edits. Two with a gap:
# media 0 to 3 s at 0, then media 5 to 8 s at 3 s (6 s); and two with an
# empty edit between them: media 0 to 2 s at 0, nothing for 1 s, then media
# 4 to 6 s at 3 s (5 s). The audio's media times count from the end of its
# priming packet (1024 samples, 0.02322 s), so its later edits start inside
# a packet, as its last of the gap ends inside the padded last packet.
make audio_two_edits_gap.mp4 "${audio_edit_inputs[@]}"
"$(dirname "$0")/set-edit-list.py" "$out/audio_two_edits_gap.mp4" vide 3:same 3:5
"$(dirname "$0")/set-edit-list.py" "$out/audio_two_edits_gap.mp4" soun 3:same 3:5.02322
make audio_edits_around_empty.mp4 "${audio_edit_inputs[@]}"
"$(dirname "$0")/set-edit-list.py" "$out/audio_edits_around_empty.mp4" vide 2:same 1:-1 2:4
"$(dirname "$0")/set-edit-list.py" "$out/audio_edits_around_empty.mp4" soun 2:same 1:-1 2:4.02322
# Edits out of media order around an empty one: media 2 to 3 s at 0,
# nothing for 1 s, then media 0 to 1 s (from the muxer's start) at 2 s.
make audio_edits_out_of_media_order.mp4 "${audio_edit_inputs[@]}"
"$(dirname "$0")/set-edit-list.py" "$out/audio_edits_out_of_media_order.mp4" vide 1:2 1:-1 1:same
"$(dirname "$0")/set-edit-list.py" "$out/audio_edits_out_of_media_order.mp4" soun 1:2.02322 1:-1 1:same

# Edit lists that ffmpeg does not write, rewritten into its movies with
# only the edit lists changed: the headers still state the whole 8 s.
# Eight seconds of video with a key frame each second and no B-frames
# (ffmpeg presents the frames of an edit after the first exactly only where
# decode order is presentation order; its own edit starts at media 0). Two
# edits with a gap: media 0 to 2 s, then media 5.3 to 7.3 s, which starts
# inside a group of pictures, at 2 s (120 frames, 4 s). A short second
# edit: media 0 to 1 s, then media 2.5 to 3.0 s at 1 s (45 frames, 1.5 s),
# whose frames at 1.2 s and on are decoded from the key frame at media
# 2.0 s, between the edits. A cut tail: 8 s of video (B-frames on) and AAC
# whose edits end at 6 s, each from where the muxer started it.
make two_edits_gap.mp4 -f lavfi -i "testsrc2=size=160x90:rate=30:duration=8" "${baseline[@]}" -g 30 -keyint_min 30
cp "$out/two_edits_gap.mp4" "$out/two_edits_short.mp4"
"$(dirname "$0")/set-edit-list.py" --keep-durations "$out/two_edits_gap.mp4" vide 2:0 2:5.3
"$(dirname "$0")/set-edit-list.py" --keep-durations "$out/two_edits_short.mp4" vide 1:0 0.5:2.5
# The same two seconds of media shown twice: B-frames on, a key frame each
# second, edits [media 0 to 2 s at 0, media 0 to 2 s at 2 s] from where the
# muxer started the media (its B-frame delay): 120 frames, 4 s. Noise at a
# high quality makes it about 800 kB, so that a download comes in several
# ranges.
make same_media_twice.mp4 -f lavfi -i "testsrc2=size=160x90:rate=30:duration=2,noise=alls=40:allf=t" \
  "${x264_defaults[@]}" -g 30 -keyint_min 30 -sc_threshold 0 -crf 8
"$(dirname "$0")/set-edit-list.py" "$out/same_media_twice.mp4" vide 2:same 2:same
# The same, with 44.1 kHz AAC interleaved packet by packet with the video:
# a tone rising from 300 to 1100 Hz, so that no two packets are alike and
# each tells its media time. Both tracks' edits show their 2 s twice, each
# from where the muxer started it (the audio after its priming packet).
make same_media_twice_audio.mp4 -f lavfi -i "testsrc2=size=160x90:rate=30:duration=2,noise=alls=40:allf=t" \
  -f lavfi -i "aevalsrc='0.5*sin(2*PI*(300*t+200*t*t))':s=44100:d=2" "${x264_defaults[@]}" -g 30 -keyint_min 30 \
  -sc_threshold 0 -crf 8 "${aac[@]}"
"$(dirname "$0")/set-edit-list.py" "$out/same_media_twice_audio.mp4" vide 2:same 2:same
"$(dirname "$0")/set-edit-list.py" "$out/same_media_twice_audio.mp4" soun 2:same 2:same
make cut_tail_6s.mp4 -f lavfi -i "testsrc2=size=160x90:rate=30:duration=8" \
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=8" "${x264_defaults[@]}" -g 30 -keyint_min 30 \
  -sc_threshold 0 "${aac[@]}"
"$(dirname "$0")/set-edit-list.py" --keep-durations "$out/cut_tail_6s.mp4" vide 6:same
"$(dirname "$0")/set-edit-list.py" --keep-durations "$out/cut_tail_6s.mp4" soun 6:same
# ---- Edited movies whose pictures say which frame they are ----
# Four seconds at 30 frames a second, each picture a row of eight bars that
# spell its frame number in binary (bar b, 20 pixels wide from the left, is
# light when bit b is set), two B-frames in a fixed pattern, a key frame
# every half second, and AAC; edited as ffmpeg cuts a head and as an editor
# rewrites both tracks' edit lists (each edit's media time counted from
# where the muxer started the track: its B-frame delay, the audio's
# priming).
numbered() {
  local name=$1
  shift
  cp "$out/numbered_source.mp4" "$out/$name"
  "$(dirname "$0")/set-edit-list.py" "$out/$name" vide "$@"
  "$(dirname "$0")/set-edit-list.py" "$out/$name" soun "$@"
}
make numbered_source.mp4 -f lavfi \
  -i "color=black:size=160x90:rate=30:duration=4,format=gray,geq=lum='if(bitand(N\,pow(2\,floor(X/20)))\,235\,16)'" \
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=4" "${x264[@]}" -bf 2 -x264-params b-adapt=0 "${aac[@]}"
make numbered_head_trimmed.mp4 -ss 1.2 -i "$out/numbered_source.mp4" -c copy
numbered numbered_one_edit_inside.mp4 2.5:same+0.3
numbered numbered_two_edits_gap.mp4 1:same 1:same+2
numbered numbered_three_edits.mp4 0.8:same+0.2 0.7:same+1.5 0.8:same+2.7
numbered numbered_empty_first.mp4 0.5:-1 2:same+1
numbered numbered_empty_between.mp4 1:same 0.5:-1 1:same+2
numbered numbered_media_twice.mp4 1:same 1:same
# Many edits: 1,500 of 2 ms that follow on in the media from 0.5 s (3 s),
# and 15 of 0.1 s each 0.1 s past the one before in the media (1.5 s).
numbered numbered_contiguous_edits.mp4 $(seq 0 1499 | awk '{ printf "0.002:same+%.3f ", 0.5 + $1 * 0.002 }')
numbered numbered_many_edits.mp4 $(seq 0 14 | awk '{ printf "0.1:same+%.1f ", $1 * 0.2 }')
# Pictures alone under three short edits (1.9 s), the third back in the
# media before the second.
make numbered_silent.mp4 -i "$out/numbered_source.mp4" -an -c copy
cp "$out/numbered_silent.mp4" "$out/numbered_silent_short_edits.mp4"
"$(dirname "$0")/set-edit-list.py" "$out/numbered_silent_short_edits.mp4" vide 0.8:same+0.2 0.6:same+2.1 0.5:same+1.0
rm "$out/numbered_silent.mp4"
# A second edit whose media starts past the media's end: the presentation
# ends with the first.
numbered numbered_edit_past_media_end.mp4 1:same+2 1:same+5
# Half a second of the same pictures shown six times over by its edits
# (3 s): the header states six times the media.
make numbered_half_second.mp4 -f lavfi \
  -i "color=black:size=160x90:rate=30:duration=0.5,format=gray,geq=lum='if(bitand(N\,pow(2\,floor(X/20)))\,235\,16)'" \
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=0.5" "${x264[@]}" -bf 2 -x264-params b-adapt=0 "${aac[@]}"
cp "$out/numbered_half_second.mp4" "$out/numbered_looped_six_times.mp4"
"$(dirname "$0")/set-edit-list.py" "$out/numbered_looped_six_times.mp4" vide $(printf '0.5:same %.0s' 1 2 3 4 5 6)
"$(dirname "$0")/set-edit-list.py" "$out/numbered_looped_six_times.mp4" soun $(printf '0.5:same %.0s' 1 2 3 4 5 6)
rm "$out/numbered_half_second.mp4"
# Ten seconds at 160x96 with 48 kHz sound, a key frame every half second:
# two edits of 3 s, the second from 5 s, and the first 3 s twice; at half
# speed the sound's queue, empty at each step's end, met the next step's
# gap before its segment. The edits show frames below 256, all the bars
# spell.
make numbered_ten_seconds.mp4 -f lavfi \
  -i "color=black:size=160x96:rate=30:duration=10,format=gray,geq=lum='if(bitand(N\,pow(2\,floor(X/20)))\,235\,16)'" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=10" "${x264[@]}" -crf 12 -bf 2 -x264-params b-adapt=0 \
  "${aac[@]}"
numbered_ten() {
  local name=$1
  shift
  cp "$out/numbered_ten_seconds.mp4" "$out/$name"
  "$(dirname "$0")/set-edit-list.py" "$out/$name" vide "$@"
  "$(dirname "$0")/set-edit-list.py" "$out/$name" soun "$@"
}
numbered_ten numbered_ten_two_edits.mp4 3:same 3:same+5
numbered_ten numbered_ten_twice.mp4 3:same 3:same
rm "$out/numbered_ten_seconds.mp4"
# Tracks the demuxer numbers apart from the file's order: two sounds whose
# IDs stand reversed, the edited one (ID 2) after the other; and a picture
# track of no samples (ID 2) before the edited picture (ID 1). Edits of 1 s
# from 0 and from 2 s.
make numbered_sound_tracks_out_of_order.mp4 -i "$out/numbered_source.mp4" \
  -f lavfi -i "sine=frequency=660:sample_rate=44100:duration=4" -map 0:v -map 0:a -map 1:a -c copy -c:a:1 aac -b:a 48k
"$(dirname "$0")/set-edit-list.py" "$out/numbered_sound_tracks_out_of_order.mp4" vide 1:same 1:same+2
"$(dirname "$0")/set-edit-list.py" "$out/numbered_sound_tracks_out_of_order.mp4" soun 1:same 1:same+2
shape swap-tracks "$out/numbered_sound_tracks_out_of_order.mp4" 2 3
make numbered_empty_picture_track_first.mp4 -i "$out/numbered_source.mp4" \
  -f lavfi -i "color=red:size=160x90:rate=30:duration=4" -map 0:v -map 1:v -map 0:a -c copy -c:v:1 libx264 -threads 3
"$(dirname "$0")/set-edit-list.py" "$out/numbered_empty_picture_track_first.mp4" vide 1:same 1:same+2
"$(dirname "$0")/set-edit-list.py" "$out/numbered_empty_picture_track_first.mp4" soun 1:same 1:same+2
shape swap-tracks "$out/numbered_empty_picture_track_first.mp4" 1 2
shape empty-track "$out/numbered_empty_picture_track_first.mp4" 1
# Three edits (2.3 s) under a movie header that ends the movie at 2 s.
numbered numbered_header_short.mp4 0.8:same+0.2 0.7:same+1.5 0.8:same+2.7
shape header-duration "$out/numbered_header_short.mp4" 2
# ---- edits past the media's end and edits too short to play ----
# A second edit from half a second before the media's end that runs a
# second: both tracks' media end 0.5 s into it (the pictures' last frame
# ends where the sound's last sample does), and so does the presentation
# (1.5 s).
numbered numbered_edit_runs_past_media_end.mp4 1:same 1:same+3.5
# Two hundred edits of a millisecond, each elsewhere in the media: far
# shorter than a frame, too short to play.
numbered numbered_millisecond_edits.mp4 $(seq 0 199 | awk '{ printf "0.001:same+%.3f ", ($1 * 0.37) % 3.9 }')
# ---- end of edited movies whose pictures say which frame they are ----
# ---- engine: seeks to a header's end ----
# The numbered pictures in the one edit the muxer wrote (4 s, a single run
# of the media) under a movie header that ends them at 2 s, on a key frame.
cp "$out/numbered_source.mp4" "$out/numbered_one_run_header_2s.mp4"
shape header-duration "$out/numbered_one_run_header_2s.mp4" 2
# ---- the system player's asset ----
# Words alone: one timed-text track, neither pictures nor sound.
printf '1\n00:00:00,000 --> 00:00:01,000\nwords alone\n' >"$out/asset_words.srt"
make asset_words_only.mp4 -i "$out/asset_words.srt" -c:s mov_text
rm "$out/asset_words.srt"
# ---- end of the system player's asset ----
# An edit on a leading picture: open groups of pictures, two B-frames in a
# fixed pattern, a key frame each second (presented at media 1.067 s, two
# frames after the leading B-frames it is decoded before); the one edit
# shows 2 s from media 1.0 s, on the first leading B-frame, which refers to
# the group before.
make open_gop_edit_on_leading_frame.mp4 -f lavfi -i "testsrc2=size=160x90:rate=30:duration=4" \
  "${x264_defaults[@]}" -g 30 -keyint_min 30 -sc_threshold 0 -bf 2 -x264-params open-gop=1:b-adapt=0
"$(dirname "$0")/set-edit-list.py" "$out/open_gop_edit_on_leading_frame.mp4" vide 2:1.0
# Video alone, a key frame each second, the media edits below cut from.
make edit_media_4s.mp4 -f lavfi -i "testsrc2=size=160x90:rate=30:duration=4" "${baseline[@]}" -g 30 -keyint_min 30
make edit_media_8s.mp4 -f lavfi -i "testsrc2=size=160x90:rate=30:duration=8" "${baseline[@]}" -g 30 -keyint_min 30
# An edit running past the media: 1 s from media 3.5 s of 4 s (15 frames).
cp "$out/edit_media_4s.mp4" "$out/edit_past_media.mp4"
"$(dirname "$0")/set-edit-list.py" "$out/edit_past_media.mp4" vide 1:3.5
# An empty edit first: nothing for 1 s, then media 0 to 2 s.
cp "$out/edit_media_4s.mp4" "$out/empty_edit_first.mp4"
"$(dirname "$0")/set-edit-list.py" "$out/empty_edit_first.mp4" vide 1:-1 2:0
# An empty edit between two: media 0 to 1 s at 0, nothing for 1 s, media 2
# to 3 s at 2 s. ffmpeg runs the second edit on from the first; the same
# frames at the edits' times, losslessly, are what it shows of them.
cp "$out/edit_media_8s.mp4" "$out/empty_edit_between.mp4"
"$(dirname "$0")/set-edit-list.py" --keep-durations "$out/empty_edit_between.mp4" vide 1:0 1:-1 1:2.0
lossless=(-c:v libx264 -threads 3 -qp 0 -pix_fmt yuv420p -fps_mode passthrough)
make empty_edit_between_shown.mp4 -i "$out/edit_media_8s.mp4" -vf "select='lt(t,1)+between(t,2,2.99)'" \
  "${lossless[@]}"
# Edits out of media order around an empty one: media 2 to 3 s at 0,
# nothing for 1 s, then media 0 to 1 s at 2 s; the same frames at the
# edits' times, losslessly, are what it shows.
cp "$out/edit_media_8s.mp4" "$out/edits_out_of_media_order.mp4"
"$(dirname "$0")/set-edit-list.py" --keep-durations "$out/edits_out_of_media_order.mp4" vide 1:2.0 1:-1 1:0
out_of_order="[0:v]split[later][earlier];[later]trim=start=2:end=3,setpts=PTS-STARTPTS[first];"
out_of_order+="[earlier]trim=end=1,setpts=PTS+1/TB[second];[first][second]concat=n=2"
make edits_out_of_media_order_shown.mp4 -i "$out/edit_media_8s.mp4" -filter_complex "$out_of_order" "${lossless[@]}"
# An empty edit of 33 ms between two edits in a 1000-unit movie over media
# whose unit is a frame (a timescale of 30): media 0 to 1 s at 0, nothing
# for 33 ms, media 2 to 3 s at 1.033 s, on the media unit nearest, 31/30 s.
make edit_media_8s_timescale_30.mp4 -i "$out/edit_media_8s.mp4" -c copy -video_track_timescale 30
cp "$out/edit_media_8s_timescale_30.mp4" "$out/empty_edit_33ms_timescale_30.mp4"
"$(dirname "$0")/set-edit-list.py" --keep-durations "$out/empty_edit_33ms_timescale_30.mp4" vide 1:0 0.033:-1 1:2.0
make empty_edit_33ms_timescale_30_shown.mp4 -i "$out/edit_media_8s.mp4" \
  -vf "select='lt(t,1)+between(t,2,2.99)',setpts='if(lt(T,1),PTS,PTS-0.967/TB)'" "${lossless[@]}"
# Very many short edits in a 1000-unit movie over 15360-unit media, each a
# fraction of a media unit off a whole one: 4,000 of 2 ms over the 8 s, and
# 16,000 of 1 ms over them twice. ffmpeg spends half a minute on such a list
# and misplaces frames; the media, once and twice over, is what they show.
edits_over() { awk -v n="$1" -v ms="$2" -v media="$3" \
  'BEGIN { for (i = 0; i < n; i++) printf "%.3f:%.3f\n", ms / 1000, (i * ms) % (media * 1000) / 1000 }'; }
cp "$out/edit_media_8s.mp4" "$out/edits_4000_of_2ms.mp4"
mapfile -t edits_4000 < <(edits_over 4000 2 8)
"$(dirname "$0")/set-edit-list.py" "$out/edits_4000_of_2ms.mp4" vide "${edits_4000[@]}"
cp "$out/edit_media_8s.mp4" "$out/edits_16000_of_1ms.mp4"
mapfile -t edits_16000 < <(edits_over 16000 1 8)
"$(dirname "$0")/set-edit-list.py" "$out/edits_16000_of_1ms.mp4" vide "${edits_16000[@]}"
# What those show: the 8 s joined to themselves, the samples as they are.
printf "file '%s'\n" "$out/edit_media_8s.mp4" "$out/edit_media_8s.mp4" >"$out/edit_media_8s_twice.txt"
make edit_media_8s_twice.mp4 -f concat -safe 0 -i "$out/edit_media_8s_twice.txt" -c copy
rm "$out/edit_media_8s_twice.txt"
# Movie headers that end the movie before its edits do. Video and AAC under
# a header stating 1.024 s: the video's edit 1.001 s (30 frames at 29.97 a
# second), the audio's an empty edit of 44 ms, then 1.024 s of its media
# from where the muxer started it, to 1.068 s. The 16,000 edits of 1 ms
# above under a header stating the media's 8 s.
make header_1024ms_edits_1068ms.mp4 -f lavfi -i "testsrc2=size=160x90:rate=30000/1001:duration=1.001" \
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=1.1" "${baseline[@]}" "${aac[@]}"
"$(dirname "$0")/set-edit-list.py" "$out/header_1024ms_edits_1068ms.mp4" vide 1.001:same
"$(dirname "$0")/set-edit-list.py" "$out/header_1024ms_edits_1068ms.mp4" soun 0.044:-1 1.024:same
shape header-duration "$out/header_1024ms_edits_1068ms.mp4" 1.024
cp "$out/edits_16000_of_1ms.mp4" "$out/edits_16000_of_1ms_header_8s.mp4"
shape header-duration "$out/edits_16000_of_1ms_header_8s.mp4" 8
# 1,000 edits of a frame each (33 ms of the 1000-unit movie) through the 8 s
# over and over, 33 s of them; the same under a header stating 8 s.
cp "$out/edit_media_8s.mp4" "$out/edits_1000_of_one_frame.mp4"
mapfile -t edits_1000 < <(edits_over 1000 33.333333 8)
"$(dirname "$0")/set-edit-list.py" "$out/edits_1000_of_one_frame.mp4" vide "${edits_1000[@]}"
cp "$out/edits_1000_of_one_frame.mp4" "$out/edits_1000_of_one_frame_header_8s.mp4"
shape header-duration "$out/edits_1000_of_one_frame_header_8s.mp4" 8
# 5,000 edits that each show the whole 8 s again: 1.2 million frames to
# decode from a file of 240.
cp "$out/edit_media_8s.mp4" "$out/edits_showing_the_media_5000_times.mp4"
mapfile -t edits_5000 < <(edits_over 5000 8000 8)
"$(dirname "$0")/set-edit-list.py" "$out/edits_showing_the_media_5000_times.mp4" vide "${edits_5000[@]}"
# Video as libx264 makes it by default (high profile, B-frames in a
# pyramid: a reference decoded up to three frames before it is shown), 10 s
# with a key frame every 4 s, its edit starting two frames into the media
# (the muxer's B-frame delay). Edits that follow on in the media and on the
# timeline over its first 8 s, each from where the one before ends: 10 of
# 0.8 s and 400 of 20 ms. One edit of the 8 s is what they show.
make bframes_media_10s.mp4 -f lavfi -i "testsrc2=size=160x90:rate=30:duration=10" "${x264_defaults[@]}" -g 120
cp "$out/bframes_media_10s.mp4" "$out/bframes_media_8s.mp4"
"$(dirname "$0")/set-edit-list.py" "$out/bframes_media_8s.mp4" vide 8:same
bframe_delay=$(awk 'BEGIN { printf "%.6f", 2 / 30 }')
edits_following_on() { awk -v n="$1" -v ms="$2" -v delay="$bframe_delay" \
  'BEGIN { for (i = 0; i < n; i++) printf "%.3f:%.6f\n", ms / 1000, delay + i * ms / 1000 }'; }
for edits in 10:800 400:20; do
  clip="bframes_edits_${edits%:*}_of_${edits#*:}ms.mp4"
  cp "$out/bframes_media_10s.mp4" "$out/$clip"
  mapfile -t following_on < <(edits_following_on "${edits%:*}" "${edits#*:}")
  "$(dirname "$0")/set-edit-list.py" "$out/$clip" vide "${following_on[@]}"
done
# Edits in reverse media order over the same B-frames: 20 of 0.2 s, the
# last 0.2 s of each half second of the media from the end back to the
# start (the first from media 9.8 s, the last from 0.3 s: the key frames
# never shown), and 4 of 1 s over its first 4 s, media 3 s first. What
# they show: the same frames cut and joined in that order, losslessly.
bframes_reversed() { awk -v n="$1" -v ms="$2" -v step="$3" -v last="$4" -v delay="$bframe_delay" \
  'BEGIN { for (i = 0; i < n; i++) printf "%.3f:%.6f\n", ms / 1000, delay + (last - i * step) / 1000 }'; }
bframes_reversed_shown() { awk -v n="$1" -v frames="$2" -v step="$3" -v last="$4" 'BEGIN {
  printf "[0:v]split=%d", n; for (i = 0; i < n; i++) printf "[s%d]", i; printf ";"
  for (i = 0; i < n; i++) printf "[s%d]trim=start_frame=%d:end_frame=%d,setpts=PTS-STARTPTS[t%d];", i,
    last - i * step, last - i * step + frames, i
  for (i = 0; i < n; i++) printf "[t%d]", i; printf "concat=n=%d", n }'; }
for reversed in 20:200:500:9800 4:1000:1000:3000; do
  IFS=: read -r count ms step last <<<"$reversed"
  clip="bframes_edits_reversed_${count}_of_${ms}ms"
  cp "$out/bframes_media_10s.mp4" "$out/$clip.mp4"
  mapfile -t reversed_edits < <(bframes_reversed "$count" "$ms" "$step" "$last")
  "$(dirname "$0")/set-edit-list.py" "$out/$clip.mp4" vide "${reversed_edits[@]}"
  shown_cuts=$(bframes_reversed_shown "$count" $((ms * 30 / 1000)) $((step * 30 / 1000)) $((last * 30 / 1000)))
  make "${clip}_shown.mp4" -i "$out/bframes_media_10s.mp4" -filter_complex "$shown_cuts" "${lossless[@]}"
done
# Movie headers that end the movie inside a group of B-frames: 3.5 s over
# the 10 s of media, where the reference shown at 3.533 s is decoded before
# the frames at 3.433 and 3.467 s; 2.4 s over the 10 edits of 0.8 s, where
# the third edit's reference shown at 2.433 s is decoded before the second
# edit's last two frames. One edit of 3.5 and of 2.4 s is what they show.
for header in 3500:bframes_media_10s 2400:bframes_edits_10_of_800ms; do
  IFS=: read -r ms clip <<<"$header"
  seconds=$(awk -v ms="$ms" 'BEGIN { printf "%.3f", ms / 1000 }')
  cp "$out/$clip.mp4" "$out/${clip}_header_${ms}ms.mp4"
  shape header-duration "$out/${clip}_header_${ms}ms.mp4" "$seconds"
  cp "$out/bframes_media_10s.mp4" "$out/bframes_media_${ms}ms.mp4"
  "$(dirname "$0")/set-edit-list.py" "$out/bframes_media_${ms}ms.mp4" vide "$seconds:same"
done
# Movie headers that end the movie where one edit ends and the next, apart
# from it in the media, starts: 1.99 s over an edit of 1.99 s from the
# media's start and one of 2 s from 3 s on, and 3.99 s over one of 3.99 s
# and one of 2 s from 6 s on (mid-group, its run decoded from the key frame
# at 4 s). The edits' boundary lands on the nearest unit of the media, a
# fraction of one before the header's end. One edit of 1.99 and of 3.99 s
# is what they show.
for apart in 1990:3 3990:6; do
  IFS=: read -r ms from <<<"$apart"
  seconds=$(awk -v ms="$ms" 'BEGIN { printf "%.3f", ms / 1000 }')
  clip="bframes_edits_apart_header_${ms}ms.mp4"
  cp "$out/bframes_media_10s.mp4" "$out/$clip"
  "$(dirname "$0")/set-edit-list.py" "$out/$clip" vide "$seconds:same" "2:same+$from"
  shape header-duration "$out/$clip" "$seconds"
  cp "$out/bframes_media_10s.mp4" "$out/bframes_media_${ms}ms.mp4"
  "$(dirname "$0")/set-edit-list.py" "$out/bframes_media_${ms}ms.mp4" vide "$seconds:same"
done

# ---- Seeks to the end of a list timed by @duration ----
# Video as libx264 makes it by default (high profile, B-frames on), the key
# frames only where forced, so the muxer cuts there and nowhere else.
seek_end_x264=(-c:v libx264 -threads 3 -pix_fmt yuv420p -g 300 -sc_threshold 0)
seek_end_inputs() {
  printf '%s\n' -f lavfi -i "testsrc=size=160x90:rate=30:duration=8" -map 0:v "${seek_end_x264[@]}" \
    -force_key_frames "$1" -seg_duration 0.4
}
# Segments of 0.5 and 1.0 s in turn under ffmpeg's 0.4-second target, as
# listed (spread evenly, so their starts are estimated) and under a
# SegmentTimeline (each start known).
mapfile -t seek_end_unequal < <(seek_end_inputs 0,0.5,1.5,2.0,3.0,3.5,4.5,5.0,6.0,6.5,7.5)
dash_list "$out/dash/seek_end_bframes_list" "${seek_end_unequal[@]}" -use_timeline 0
dash_template "$out/dash/seek_end_bframes_template" "${seek_end_unequal[@]}"
dash_list_timeline "$out/dash/seek_end_bframes_template" "$out/dash/seek_end_bframes_list_timeline"
rm -r "$out/dash/seek_end_bframes_template"
# A first segment of 4 s then eight of 0.5 s, and eight of 0.5 s then a
# last of 4 s.
mapfile -t seek_end_long_first < <(seek_end_inputs 0,4.0,4.5,5.0,5.5,6.0,6.5,7.0,7.5)
dash_list "$out/dash/seek_end_long_first_list" "${seek_end_long_first[@]}" -use_timeline 0
mapfile -t seek_end_long_last < <(seek_end_inputs 0,0.5,1.0,1.5,2.0,2.5,3.0,3.5,4.0)
dash_list "$out/dash/seek_end_long_last_list" "${seek_end_long_last[@]}" -use_timeline 0
# 3.2 s of video and AAC audio in 2-second segments, the last cut short by
# the presentation's end: the list is read as it says, its starts still
# taken for estimates.
dash_list "$out/dash/seek_end_cut_short_av_list" -f lavfi -i "testsrc=size=160x90:rate=30:duration=3.2" \
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=3.2" -map 0:v -map 1:a "${seek_end_x264[@]}" \
  -force_key_frames "expr:gte(t,n_forced*2)" "${aac[@]}" -use_timeline 0 -seg_duration 2 \
  -adaptation_sets "$dash_sections"

# ---- Video and audio in segments of different lengths ----
# Four seconds of video in 1-second segments (a key frame opening each) at
# two bitrates far apart, beside AAC audio in 2-second segments: a boundary
# of the video's may fall inside an audio segment. The muxer cuts every
# stream where the video's segments end, so the audio is written by a run of
# its own, its adaptation set joined to the video's manifest, it and its
# representation renamed after the video's ("1" and "2").
apart="$out/dash/video_1s_audio_2s_template"
dash_template "$apart" -f lavfi -i "testsrc=size=160x90:rate=30:duration=4,noise=alls=20:allf=t" -map 0:v -map 0:v \
  "${baseline[@]}" -g 30 -keyint_min 30 -force_key_frames "expr:gte(t,n_forced*1)" -b:v:0 400k -b:v:1 60k \
  -seg_duration 1 -adaptation_sets "id=0,streams=v"
dash_template "$apart/audio" -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=4" -map 0:a "${aac[@]}" \
  -seg_duration 2
mv "$apart/audio/init-0.m4s" "$apart/init-2.m4s"
for segment in "$apart"/audio/seg-0-*.m4s; do mv "$segment" "$apart/seg-2-${segment##*/seg-0-}"; done
awk -v audio="$apart/audio/manifest.mpd" '
  /<\/Period>/ {
    while ((getline line < audio) > 0) {
      if (line ~ /<AdaptationSet /) { copying = 1; sub(/ id="0"/, " id=\"1\"", line) }
      if (copying) {
        sub(/<Representation id="0"/, "<Representation id=\"2\"", line)
        gsub(/init-0\.m4s/, "init-2.m4s", line)
        gsub(/seg-0-/, "seg-2-", line)
        print line
      }
      if (line ~ /<\/AdaptationSet>/) copying = 0
    }
  }
  { print }' "$apart/manifest.mpd" >"$apart/manifest.joined"
mv "$apart/manifest.joined" "$apart/manifest.mpd"
rm -r "$apart/audio"
