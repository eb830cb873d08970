# ctest bench_gen_tree_deterministic: generates the tiny tree twice and requires the same
# folders, names and bytes both times, and the pinned digest below, which is what makes the
# benchmark's trees the same on every machine. A deliberate change to the generator changes the
# digest: run this test, check the new tree, and copy the digest it prints here.
#   cmake -DGEN=<corvid_gen_tree> -DWORK=<scratch folder> -P gen_tree_deterministic.cmake
set(kTinyDigest "479571568814240d0b9930abf264276f1bfe93a9b01b51964323ecc08358816f")

if(NOT GEN OR NOT WORK)
  message(FATAL_ERROR "usage: cmake -DGEN=<corvid_gen_tree> -DWORK=<scratch folder> -P ${CMAKE_CURRENT_LIST_FILE}")
endif()

file(REMOVE_RECURSE "${WORK}")
foreach(run a b)
  execute_process(COMMAND "${GEN}" --size tiny "${WORK}/${run}" RESULT_VARIABLE rc OUTPUT_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "corvid_gen_tree failed (${rc}) for run ${run}")
  endif()
endforeach()

# One line per folder and file, with each file's size and SHA-256, in sorted order.
function(describe_tree root out)
  file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${root}" "${root}/*")
  list(SORT entries)
  set(lines "")
  foreach(rel IN LISTS entries)
    if(IS_DIRECTORY "${root}/${rel}")
      string(APPEND lines "D ${rel}\n")
    else()
      file(SIZE "${root}/${rel}" size)
      file(SHA256 "${root}/${rel}" sha)
      string(APPEND lines "F ${rel} ${size} ${sha}\n")
    endif()
  endforeach()
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

describe_tree("${WORK}/a" treeA)
describe_tree("${WORK}/b" treeB)
if(NOT treeA STREQUAL treeB)
  file(WRITE "${WORK}/a.txt" "${treeA}")
  file(WRITE "${WORK}/b.txt" "${treeB}")
  message(FATAL_ERROR "two runs gave different trees; compare ${WORK}/a.txt and ${WORK}/b.txt")
endif()

# The tree must hold what the benchmark promises: empty files, an empty folder, tiny files.
foreach(expected "F MEDIA/CONFIG/reserved.DAT 0 " "D MEDIA/TEXTURES/TEMP\n" "F MEDIA/README ")
  string(FIND "${treeA}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the tree lacks '${expected}'")
  endif()
endforeach()

string(SHA256 digest "${treeA}")
if(NOT digest STREQUAL kTinyDigest)
  file(WRITE "${WORK}/a.txt" "${treeA}")
  message(FATAL_ERROR "the tiny tree's digest is ${digest}, expected '${kTinyDigest}' (listing in ${WORK}/a.txt)")
endif()
file(REMOVE_RECURSE "${WORK}")
