# cmake -DKEY=<public key file> -DHEADER=<header> -P key_header.cmake
# Writes a header that defines UPDATE_PUBLIC_KEY as the key in KEY.
file(STRINGS "${KEY}" key LIMIT_COUNT 1)
file(WRITE "${HEADER}" "#define UPDATE_PUBLIC_KEY \"${key}\"\n")
