#!/usr/bin/env bash
# Exports through `velquin-cli session` with the real ffmpeg: formats, timing
# of speed ramps and cuts, the camera bubble, cancel, errors and the slot.
exec python3 "$(dirname "$0")/export_session.py" "$1"
