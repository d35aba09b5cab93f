#!/usr/bin/env bash
# Makes the two 1920 x 1080 RGBA frames the recorder-core benchmark reads:
# camera.rgba (test pattern with moving-camera-like noise) and bars.rgba (flat test bars).
# Usage: bench/recorder_core/make_frames.sh <folder>
set -euo pipefail
out="${1:?usage: $0 <folder>}"
mkdir -p "$out"
make_frame() {
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i "$1" -frames:v 1 \
    -f rawvideo -pix_fmt rgba "$out/$2"
}
make_frame "testsrc2=s=1920x1080,noise=alls=12:allf=t" camera.rgba
make_frame "testsrc2=s=1920x1080" bars.rgba
echo "frames written to $out"
