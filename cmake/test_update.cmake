# What the update tests and the demo feed need of a test or demo build (ZARVO_TEST_BACKEND).
#
# Such a build trusts a minisign key pair made once, when the build is first configured, in
# ${ZARVO_TEST_UPDATE_KEY_DIR}, so that updates can be signed for it; the secret half stays in the
# build directory. ZARVO_NEXT_VERSION is the version of the second application these builds make
# to be offered as an update (app/CMakeLists.txt). Other builds keep the project's key
# (config/CMakeLists.txt) and make neither.

if(ZARVO_TEST_BACKEND)
  find_program(MINISIGN minisign REQUIRED)
  find_program(BASE64 base64 REQUIRED)
  set(ZARVO_TEST_UPDATE_KEY_DIR "${CMAKE_BINARY_DIR}/test-update-key")
  set(update_pub "${ZARVO_TEST_UPDATE_KEY_DIR}/key.pub")
  set(update_sec "${ZARVO_TEST_UPDATE_KEY_DIR}/key.sec")
  if(NOT EXISTS "${update_pub}" OR NOT EXISTS "${update_sec}")
    file(MAKE_DIRECTORY "${ZARVO_TEST_UPDATE_KEY_DIR}")
    execute_process(
      COMMAND "${MINISIGN}" -G -f -W -p "${update_pub}" -s "${update_sec}"
      OUTPUT_QUIET RESULT_VARIABLE key_result)
    if(NOT key_result EQUAL 0)
      message(FATAL_ERROR "could not make the test update key with ${MINISIGN}")
    endif()
  endif()
  # A normal variable: in this build it stands in front of the cache entry of the project's key.
  execute_process(
    COMMAND "${BASE64}" -w0 "${update_pub}"
    OUTPUT_VARIABLE ZARVO_UPDATE_PUBKEY RESULT_VARIABLE base64_result)
  if(NOT base64_result EQUAL 0)
    message(FATAL_ERROR "could not read ${update_pub}")
  endif()

  math(EXPR next_patch "${PROJECT_VERSION_PATCH} + 1")
  set(ZARVO_NEXT_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${next_patch}")
endif()
