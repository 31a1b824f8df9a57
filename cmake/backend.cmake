# Build-time values of the wallet backend: its origin and the roots its certificate must chain to.
#
# Every build makes the local test backend's certificates in ${ZARVO_TEST_CERTS_DIR} (tests use
# them whatever the build trusts). A test or demo build (ZARVO_TEST_BACKEND) compiles in that test
# CA as its only root; any other build compiles in a snapshot of ZARVO_BACKEND_ROOTS taken when
# the build is configured (and taken again when that file changes).

set(ZARVO_TEST_CERTS_DIR "${CMAKE_BINARY_DIR}/test-backend")
execute_process(
  COMMAND "${CMAKE_SOURCE_DIR}/testing/backend/make-certs.sh" "${ZARVO_TEST_CERTS_DIR}"
          "${ZARVO_BACKEND_HOST}"
  RESULT_VARIABLE certs_result)
if(NOT certs_result EQUAL 0)
  message(FATAL_ERROR "could not make the test backend's certificates (is openssl installed?)")
endif()

if(ZARVO_TEST_BACKEND)
  set(roots_source "${ZARVO_TEST_CERTS_DIR}/ca.pem")
else()
  set(roots_source "${ZARVO_BACKEND_ROOTS}")
endif()
set(ZARVO_ROOTS_SNAPSHOT "${CMAKE_BINARY_DIR}/backend-roots.pem")
configure_file("${roots_source}" "${ZARVO_ROOTS_SNAPSHOT}" COPYONLY)
file(READ "${ZARVO_ROOTS_SNAPSHOT}" ZARVO_ROOTS_PEM)
if(NOT ZARVO_ROOTS_PEM MATCHES "-----BEGIN CERTIFICATE-----")
  message(FATAL_ERROR "${roots_source} holds no PEM certificate")
endif()

if(ZARVO_BACKEND_PORT STREQUAL "" OR ZARVO_BACKEND_PORT STREQUAL "443")
  set(ZARVO_BACKEND_ORIGIN "https://${ZARVO_BACKEND_HOST}")
elseif(ZARVO_BACKEND_PORT MATCHES "^[1-9][0-9]*$" AND ZARVO_BACKEND_PORT LESS 65536)
  set(ZARVO_BACKEND_ORIGIN "https://${ZARVO_BACKEND_HOST}:${ZARVO_BACKEND_PORT}")
else()
  message(FATAL_ERROR "ZARVO_BACKEND_PORT must be empty or a port number")
endif()
