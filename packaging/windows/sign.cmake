# launcher_sign(<file>): signs <file> in place with an Authenticode signature
# (SHA-256) made with osslsigncode from LAUNCHER_SIGN_PKCS12. The password is
# read from LAUNCHER_SIGN_PASSWORD_FILE by osslsigncode itself, so it never
# appears on a command line, in the log or in the CMake cache.
function(launcher_sign file)
    set(signed "${file}.signed")
    file(REMOVE "${signed}")
    execute_process(
        COMMAND "${LAUNCHER_OSSLSIGNCODE}" sign
                -pkcs12 "${LAUNCHER_SIGN_PKCS12}" -readpass "${LAUNCHER_SIGN_PASSWORD_FILE}"
                -h sha256 -n "Orlenna Games Launcher" -in "${file}" -out "${signed}"
        OUTPUT_VARIABLE output ERROR_VARIABLE output
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "signing ${file} failed:\n${output}")
    endif()
    file(RENAME "${signed}" "${file}")
    message(STATUS "Signed: ${file}")
endfunction()
