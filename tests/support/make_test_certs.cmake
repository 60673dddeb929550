# Makes the certificates of the local HTTPS test server (run with -DOUT=<dir>):
#   ca.pem                 the test CA (the file a test passes as CaFile)
#   server.pem/key         issued by the CA for 127.0.0.1
#   selfsigned.pem/key     for 127.0.0.1 but issued by nobody the client trusts
#   wrongname.pem/key      issued by the CA for another host name
# The keys stay in the build folder; none is committed.
find_program(OPENSSL openssl REQUIRED)
file(MAKE_DIRECTORY ${OUT})

function(run)
    execute_process(COMMAND ${OPENSSL} ${ARGN} WORKING_DIRECTORY ${OUT}
                    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "openssl ${ARGN}: ${err}")
    endif()
endfunction()

set(days -days 3650)
run(req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem ${days}
    -subj /CN=orvel-test-ca -addext basicConstraints=critical,CA:TRUE
    -addext keyUsage=critical,keyCertSign,cRLSign)

function(issue name subject san)
    run(req -newkey rsa:2048 -nodes -keyout ${name}.key -out ${name}.csr -subj ${subject})
    file(WRITE ${OUT}/${name}.ext "subjectAltName=${san}\nbasicConstraints=CA:FALSE\n")
    run(x509 -req -in ${name}.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out ${name}.pem
        ${days} -extfile ${name}.ext)
endfunction()
issue(server /CN=127.0.0.1 IP:127.0.0.1)
issue(wrongname /CN=other.invalid DNS:other.invalid)

run(req -x509 -newkey rsa:2048 -nodes -keyout selfsigned.key -out selfsigned.pem ${days}
    -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1)
