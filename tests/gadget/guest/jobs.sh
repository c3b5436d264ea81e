# SPDX-License-Identifier: Apache-2.0
# The contract jobs as halvex-cli arguments, shared by the host (the in-process reference run)
# and the guest (the run through the real USB stack). DATA is the folder of the print files.
JOBS="uni bidi nozzle"

job_args() {
  case "$1" in
    uni) echo "print $DATA/uni.prn" ;;
    bidi) echo "print $DATA/bidi.prn" ;;
    nozzle) echo "nozzle-check --file $DATA/uni.prn" ;;
    *) return 1 ;;
  esac
}
