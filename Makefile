# Entry points. `make run` builds and launches the app; `make test` builds and runs every test headlessly.
.PHONY: run test build clean format

JOBS ?= $(shell nproc)

run:
	bash scripts/install-deps.sh
	bash scripts/run-app.sh

build:
	bash scripts/install-deps.sh
	cmake -S . -B build/main -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build/main -j $(JOBS)

test:
	bash scripts/test.sh

# Rewrites every C++ file (the list scripts/check-format.sh checks) to the repository's .clang-format.
format:
	bash scripts/cpp-files.sh | xargs -0 -r clang-format --style=file -i

clean:
	rm -rf build
