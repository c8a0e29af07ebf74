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

format:
	find Sources Tests Benchmarks Fuzz -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf build
