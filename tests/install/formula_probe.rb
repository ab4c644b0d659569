# Loads a Homebrew formula with as much of Homebrew's language as it uses,
# and prints what it would do, one line each: for each kind of Mac the
# archive it downloads and the sha256 it checks, and each file it installs
# from the unpacked archive, marked where the archive does not hold it.
# Homebrew itself runs the formula on the public workflow's Macs.
# Usage: ruby formula_probe.rb FORMULA UNPACKED_ARCHIVE_DIR
$lines = []

# Where a formula installs files: records each, as Homebrew would put it.
Destination = Struct.new(:name) do
  def install(*files)
    files.each do |file|
      pairs = file.is_a?(Hash) ? file.to_a : [[file, nil]]
      pairs.each do |source, as|
        missing = File.file?(File.join($archive, source)) ? "" : " (not in the archive)"
        $lines << "#{name} #{source}#{as ? " as #{as}" : ""}#{missing}"
      end
    end
  end
end

class Formula
  class << self
    def desc(_) end
    def homepage(_) end
    def license(_) end
    def test; end

    def version(text = nil)
      @version = text if text
      @version
    end

    def depends_on(what)
      $lines << "depends on #{what}"
    end

    def on_arm
      @mac = "arm"
      yield
      @mac = nil
    end

    def on_intel
      @mac = "intel"
      yield
      @mac = nil
    end

    def url(address)
      @url = address
    end

    def sha256(sum)
      $lines << "#{@mac || "any"} #{@url} #{sum}"
    end
  end

  %w[bin man1 bash_completion zsh_completion fish_completion].each do |name|
    define_method(name) { Destination.new(name) }
  end
end

formula, $archive = ARGV
load formula
Object.const_get(:Varsmith).new.install
puts "version #{Varsmith.version}", $lines
