# cmake -DFROM=FILE -DTO=FILE -P crlf.cmake: FILE with Windows line ends, for the readers that
# Windows users open text with.
file(READ ${FROM} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${TO} "${text}")
