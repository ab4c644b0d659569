# The varsmith image: the static binary alone, nothing else to load. Built
# from a directory that holds the binary, as scripts/release --image does:
#   podman build -f Containerfile -t varsmith DIR
# Used on the current directory:
#   podman run --rm -v "$PWD:/work" varsmith check schema.yaml .env
FROM scratch
COPY varsmith /varsmith
WORKDIR /work
ENTRYPOINT ["/varsmith"]
