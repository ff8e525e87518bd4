# Where Debian's python3-cryptography-vectors keeps the published known-answer files (NIST GCM, RFC 5869)
# that the cryptography tests read at run time. A host path also for the cross build: Wine reads it.
find_path(VANTORO_CRYPTO_VECTORS ciphers/AES/GCM/gcmDecrypt256.rsp
    PATHS /usr/lib/python3/dist-packages/cryptography_vectors
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT VANTORO_CRYPTO_VECTORS)
    message(FATAL_ERROR "The cryptography test vectors were not found: install python3-cryptography-vectors "
        "(scripts/setup.sh does)")
endif()
