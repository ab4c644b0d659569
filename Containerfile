# The varsmith image: the static binary alone, nothing else to load. Built
# from a directory that holds each architecture's binary as ARCH/varsmith
# (amd64, arm64), as scripts/release --image does, for one architecture:
#   podman build -f Containerfile -t varsmith DIR
# or for both, under one manifest list (FROM scratch: no emulation needed):
#   podman build --platform linux/amd64,linux/arm64 --manifest varsmith -f Containerfile DIR
# Used on the current directory:
#   podman run --rm -v "$PWD:/work" varsmith check schema.yaml .env
FROM scratch
ARG TARGETARCH
COPY $TARGETARCH/varsmith /varsmith
WORKDIR /work
ENTRYPOINT ["/varsmith"]
