package probe;

/**
 * Writes what its arguments say, in order: "out:TEXT" and "err:TEXT" a line on System.out
 * or System.err, "bulk:N" N numbered lines of 64 characters on System.out, "exit:N"
 * System.exit(N).
 */
public class Write {
    public static void main(String[] args) {
        for (String a : args) {
            int colon = a.indexOf(':');
            String what = a.substring(0, colon);
            String value = a.substring(colon + 1);
            if (what.equals("out")) {
                System.out.println(value);
            } else if (what.equals("err")) {
                System.err.println(value);
            } else if (what.equals("bulk")) {
                int n = Integer.parseInt(value);
                for (int i = 0; i < n; ++i) {
                    System.out.println(line(i));
                }
            } else if (what.equals("exit")) {
                System.exit(Integer.parseInt(value));
            }
        }
    }

    /** Line i of a bulk write: its number, then letters up to 64 characters. */
    public static String line(int i) {
        StringBuilder text = new StringBuilder(String.valueOf(i)).append(' ');
        while (text.length() < 64) {
            text.append((char) ('a' + text.length() % 26));
        }
        return text.toString();
    }
}
