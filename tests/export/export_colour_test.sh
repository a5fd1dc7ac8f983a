#!/usr/bin/env bash
# Exports through `velquin-cli session` against what ffmpeg's own colour
# conversions give for the same frames (RGBA pipes on both sides), by PSNR.
exec python3 "$(dirname "$0")/export_colour.py" "$1"
