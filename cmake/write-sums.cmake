# cmake -DDIR=dist -P write-sums.cmake: writes DIR/SHA256SUMS for every other
# file in DIR, in the format sha256sum -c reads.
file(GLOB files RELATIVE ${DIR} ${DIR}/*)
list(REMOVE_ITEM files SHA256SUMS)
list(SORT files)
set(sums "")
foreach(f IN LISTS files)
	file(SHA256 ${DIR}/${f} hash)
	string(APPEND sums "${hash}  ${f}\n")
endforeach()
file(WRITE ${DIR}/SHA256SUMS "${sums}")
